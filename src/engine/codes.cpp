#include "engine/codes.h"

#include "zorvat.h"

namespace {

constexpr uint8_t E = kStatusError;
constexpr uint8_t W = kStatusWarning;

// In code_id order.
const code_entry kLibraryCodes[] = {
    {code_id::compile_failed, E, ZORVAT_ERR_COMPILE, nullptr, "ZORVAT_ERR_COMPILE",
     "compiling a pattern: PCRE's message and its offset"},
    {code_id::study_failed, E, ZORVAT_ERR_STUDY, nullptr, "ZORVAT_ERR_STUDY",
     "studying a pattern: PCRE's message"},
    {code_id::not_a_handle, E, ZORVAT_ERR_NOT_A_HANDLE, nullptr, "ZORVAT_ERR_NOT_A_HANDLE",
     "every function that takes a handle"},
    {code_id::memory_full, E, ZORVAT_ERR_MEMORY_FULL, nullptr, "ZORVAT_ERR_MEMORY_FULL",
     "any allocation, or a count whose size does not fit"},
    {code_id::bad_string, E, ZORVAT_ERR_ARGUMENT, nullptr, "ZORVAT_ERR_ARGUMENT",
     "a pattern, a group name or the one-shot's subject with a negative count"},
    {code_id::lock_timeout, E, ZORVAT_ERR_UNKNOWN, "registry lock timed out", "ZORVAT_ERR_UNKNOWN",
     "the handle check, compile and close"},
    {code_id::subject_copy_failed, E, ZORVAT_ERR_UNKNOWN, "unknown error", "ZORVAT_ERR_UNKNOWN",
     "a match that keeps its subject"},
    {code_id::no_subject, E, ZORVAT_ERR_NO_SUBJECT, "no subject string", "ZORVAT_ERR_NO_SUBJECT",
     "retrieval from the kept subject"},
    {code_id::empty_subject, W, ZORVAT_WARN_EMPTY_SUBJECT, "empty subject string",
     "ZORVAT_WARN_EMPTY_SUBJECT", "retrieval from the kept subject"},
    {code_id::bad_index, E, ZORVAT_ERR_CAPTURE, "invalid capture index", "ZORVAT_ERR_CAPTURE",
     "cutting a capture"},
    {code_id::unset_group, E, ZORVAT_ERR_CAPTURE, "substring index not available",
     "ZORVAT_ERR_CAPTURE", "cutting a capture"},
    {code_id::past_end, E, ZORVAT_ERR_CAPTURE, "invalid offset past match", "ZORVAT_ERR_CAPTURE",
     "cutting a capture"},
    {code_id::reversed, E, ZORVAT_ERR_CAPTURE, "capture ends before its start",
     "ZORVAT_ERR_CAPTURE", "cutting a capture"},
    {code_id::one_shot_unset, E, ZORVAT_ERR_UNKNOWN, "substring index not available",
     "ZORVAT_ERR_UNKNOWN", "zorvat_regex_string"},
    {code_id::one_shot_bad_index, W, ZORVAT_ERR_CAPTURE, "wrong capture index",
     "ZORVAT_ERR_CAPTURE", "zorvat_regex_string"},
    {code_id::no_match_error, E, ZORVAT_ERR_NO_MATCH, "no match", "ZORVAT_ERR_NO_MATCH",
     "retrieval after a failed match"},
    {code_id::no_match_warning, W, ZORVAT_WARN_NO_MATCH, "no match", "ZORVAT_WARN_NO_MATCH",
     "retrieval after a failed match, with ZORVAT_NOMATCH_WARNING"},
    {code_id::unknown_result, E, ZORVAT_ERR_UNKNOWN, "unknown error", "ZORVAT_ERR_UNKNOWN",
     "a PCRE result the table does not know"},
    {code_id::early_start, E, ZORVAT_ERR_CAPTURE, "match starts before the search start",
     "ZORVAT_ERR_CAPTURE", "zorvat_exec_all and zorvat_replace"},
    {code_id::bad_replacement, E, ZORVAT_ERR_REPLACEMENT, "invalid replacement",
     "ZORVAT_ERR_REPLACEMENT", "zorvat_replace: the replacement and the offset of its fault"},
};
constexpr size_t kLibraryRows = sizeof(kLibraryCodes) / sizeof(kLibraryCodes[0]);

constexpr code_id kEngine = code_id::unknown_result;  // engine rows carry no id of their own
constexpr const char *kByPcre = "PCRE's result";

// Indexed by minus PCRE's result, from 0 to -33. Some codes are shared on
// purpose (-4/-5, -8/-9, -20/-21): callers have always seen them that way.
const code_entry kEngineCodes[] = {
    {kEngine, E, -65324, "output vector is not large enough", nullptr, kByPcre},
    {kEngine, W, ZORVAT_WARN_NO_MATCH, "no match", "ZORVAT_WARN_NO_MATCH", kByPcre},
    {kEngine, E, -65301, "null", nullptr, kByPcre},
    {kEngine, E, -65302, "bad option", nullptr, kByPcre},
    {kEngine, E, -65304, "the magic number was not found", nullptr, kByPcre},
    {kEngine, E, -65304, "unknown opcode, unknown node", nullptr, kByPcre},
    {kEngine, E, -65306, "no memory", nullptr, kByPcre},
    {kEngine, E, -65307, "no substring", "ZORVAT_ERR_CAPTURE", kByPcre},
    {kEngine, E, -65308, "match limit", nullptr, kByPcre},
    {kEngine, E, -65308, "callout error", nullptr, kByPcre},
    {kEngine, E, -65310, "bad utf-8", nullptr, kByPcre},
    {kEngine, E, -65311, "bad utf-8 offset", nullptr, kByPcre},
    {kEngine, W, ZORVAT_WARN_PARTIAL, "partial", "ZORVAT_WARN_PARTIAL", kByPcre},
    {kEngine, E, -65313, "bad partial", nullptr, kByPcre},
    {kEngine, E, -65314, "internal", nullptr, kByPcre},
    {kEngine, E, -65315, "bad count", nullptr, kByPcre},
    {kEngine, E, -65319, "item not supported", nullptr, kByPcre},
    {kEngine, E, -65320, "condition item not supported", nullptr, kByPcre},
    {kEngine, E, -65321, "match_limit not supported", nullptr, kByPcre},
    {kEngine, E, -65322, "not enough workspace", nullptr, kByPcre},
    {kEngine, E, -65323, "private output vector is not large enough", nullptr, kByPcre},
    {kEngine, E, ZORVAT_ERR_RECURSION_LIMIT, "recursion limit", "ZORVAT_ERR_RECURSION_LIMIT",
     kByPcre},
    {kEngine, E, -65326, "workspace limit", nullptr, kByPcre},
    {kEngine, E, -65327, "invalid newline options", nullptr, kByPcre},
    {kEngine, E, -65329, "invalid offset", nullptr, kByPcre},
    {kEngine, E, -65330, "short UTF-8 sequence in subject", nullptr, kByPcre},
    {kEngine, E, -65331, "recursion loop detected", nullptr, kByPcre},
    {kEngine, E, -65332, "stack limit of the just in time processing reached", nullptr, kByPcre},
    {kEngine, E, -65333, "pattern compiled in wrong mode (8 or 16 bit)", nullptr, kByPcre},
    {kEngine, E, -65334, "pattern compiled with different endianess", nullptr, kByPcre},
    {kEngine, E, -65336, "DFA restart check failed", nullptr, kByPcre},
    {kEngine, E, -65337, "matching mode does not correspond to any JIT compilation mode", nullptr,
     kByPcre},
    {kEngine, E, -65338, "bad length argument", nullptr, kByPcre},
    {kEngine, E, -65339, "the requested field is not set", nullptr, kByPcre},
};
constexpr int32_t kEngineRows = sizeof(kEngineCodes) / sizeof(kEngineCodes[0]);

}  // namespace

const code_entry &code_entry_of(code_id id) { return kLibraryCodes[static_cast<size_t>(id)]; }

const code_entry &engine_result_entry(int32_t result) {
  if (result <= 0 && -result < kEngineRows) return kEngineCodes[-result];
  return code_entry_of(code_id::unknown_result);
}

code_table library_code_table() { return {kLibraryCodes, kLibraryRows}; }
code_table engine_code_table() { return {kEngineCodes, static_cast<size_t>(kEngineRows)}; }
