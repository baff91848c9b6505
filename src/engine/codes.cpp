#include "engine/codes.h"

#include "zorvat.h"

namespace {

constexpr uint8_t E = kStatusError;
constexpr uint8_t W = kStatusWarning;

// Explanations that several rows give.
constexpr const char *kNoSuchCapture = "the capture asked for does not exist in this match";
constexpr const char *kCheckTheCapture = "check the index or name";
constexpr const char *kDamagedPattern = "the pattern data is damaged";
constexpr const char *kUnknownOutcome =
    "the subject copy could not be made, or PCRE gave a result the library does not know";
constexpr const char *kNoMatch =
    "the subject does not match (and, with ZORVAT_NOMATCH_WARNING, a capture was read after it)";

// In code_id order.
const code_entry kLibraryCodes[] = {
    {code_id::compile_failed, E, ZORVAT_ERR_COMPILE, nullptr, "ZORVAT_ERR_COMPILE",
     "compiling a pattern",
     "the pattern does not compile; the source names PCRE's reason and the offset in the pattern "
     "(on a small thread stack a deeply nested pattern gives \"parentheses are too deeply nested "
     "(stack check)\")",
     "fix the pattern at that offset"},
    {code_id::study_failed, E, ZORVAT_ERR_STUDY, nullptr, "ZORVAT_ERR_STUDY", "compiling a pattern",
     "studying the pattern failed; the source names PCRE's reason (on a small thread stack a "
     "long chain of groups that call or refer to each other gives \"pattern is too deeply nested "
     "to study (stack check)\")",
     "compile with ZORVAT_NO_STUDY"},
    {code_id::not_a_handle, E, ZORVAT_ERR_NOT_A_HANDLE, nullptr, "ZORVAT_ERR_NOT_A_HANDLE",
     "every function that takes a handle", "the handle is not a live handle (0, closed, made up)",
     "use a handle from a compile that succeeded"},
    {code_id::memory_full, E, ZORVAT_ERR_MEMORY_FULL, nullptr, "ZORVAT_ERR_MEMORY_FULL",
     "any function",
     "the heap is exhausted; also the heap's code for a slot or workspace count that is negative "
     "or too large to allocate",
     "free memory, check the counts"},
    {code_id::bad_string, E, ZORVAT_ERR_ARGUMENT, nullptr, "ZORVAT_ERR_ARGUMENT",
     "the functions that take a pattern, a name or the one-shot's subject",
     "a string arrived with a negative count (LabVIEW's argument error); the string is left as it "
     "was",
     "pass a valid string"},
    {code_id::lock_timeout, E, ZORVAT_ERR_UNKNOWN, "registry lock timed out", "ZORVAT_ERR_UNKNOWN",
     "the handle check, compile and close",
     "the handle registry could not be locked for 60 s; nothing was changed",
     "report it: it means the library's lock has been lost"},
    {code_id::subject_copy_failed, E, ZORVAT_ERR_UNKNOWN, "unknown error", "ZORVAT_ERR_UNKNOWN",
     "a match that keeps its subject", kUnknownOutcome, "free memory"},
    {code_id::no_subject, E, ZORVAT_ERR_NO_SUBJECT, "no subject string", "ZORVAT_ERR_NO_SUBJECT",
     "retrieval from the kept subject", "the latest match kept no subject",
     "match with ZORVAT_KEEP_SUBJECT, or use zorvat_get_substring_from_subject"},
    {code_id::empty_subject, W, ZORVAT_WARN_EMPTY_SUBJECT, "empty subject string",
     "ZORVAT_WARN_EMPTY_SUBJECT", "retrieval from the kept subject",
     "the kept subject was empty (on a handle that never kept a longer one), or "
     "on a handle that kept a subject before, the latest match's subject copy could not be "
     "made (code 42)",
     "normal outcome"},
    {code_id::bad_index, E, ZORVAT_ERR_CAPTURE, "invalid capture index", "ZORVAT_ERR_CAPTURE",
     "cutting a capture", kNoSuchCapture, kCheckTheCapture},
    {code_id::unset_group, E, ZORVAT_ERR_CAPTURE, "substring index not available",
     "ZORVAT_ERR_CAPTURE", "cutting a capture", kNoSuchCapture, kCheckTheCapture},
    {code_id::past_end, E, ZORVAT_ERR_CAPTURE, "invalid offset past match", "ZORVAT_ERR_CAPTURE",
     "cutting a capture", kNoSuchCapture, kCheckTheCapture},
    {code_id::reversed, E, ZORVAT_ERR_CAPTURE, "capture ends before its start",
     "ZORVAT_ERR_CAPTURE", "cutting a capture",
     "the capture ends before it starts (\\K inside a lookahead)", kCheckTheCapture},
    {code_id::one_shot_unset, E, ZORVAT_ERR_UNKNOWN, "substring index not available",
     "ZORVAT_ERR_UNKNOWN", "zorvat_regex_string", "the one-shot's group took no part",
     "check the group"},
    {code_id::one_shot_bad_index, W, ZORVAT_ERR_CAPTURE, "wrong capture index",
     "ZORVAT_ERR_CAPTURE", "zorvat_regex_string", "the one-shot's capture index is out of range",
     "check the index"},
    {code_id::no_match_error, E, ZORVAT_ERR_NO_MATCH, "no match", "ZORVAT_ERR_NO_MATCH",
     "retrieval after a failed match", "a capture was read after a failed match",
     "check the match first, or set ZORVAT_NOMATCH_WARNING"},
    {code_id::no_match_warning, W, ZORVAT_WARN_NO_MATCH, "no match", "ZORVAT_WARN_NO_MATCH",
     "retrieval after a failed match", kNoMatch, "normal outcome"},
    {code_id::unknown_result, E, ZORVAT_ERR_UNKNOWN, "unknown error", "ZORVAT_ERR_UNKNOWN",
     "PCRE's result", kUnknownOutcome, "free memory"},
    {code_id::early_start, E, ZORVAT_ERR_CAPTURE, "match starts before the search start",
     "ZORVAT_ERR_CAPTURE", "the all-matches loop",
     "a match started before the place its search began (\\K inside a lookbehind), which would "
     "repeat the loop for ever",
     "check the pattern's \\K"},
    {code_id::bad_replacement, E, ZORVAT_ERR_REPLACEMENT, "invalid replacement",
     "ZORVAT_ERR_REPLACEMENT", "the replace functions",
     "the replacement has a reference to a group the pattern does not have, a $ followed by "
     "anything but a digit, { or $, or an unclosed ${; N is the offset of its $ in the replacement",
     "fix the replacement at that offset"},
};
constexpr size_t kLibraryRows = sizeof(kLibraryCodes) / sizeof(kLibraryCodes[0]);

constexpr code_id kEngine = code_id::unknown_result;  // engine rows carry no id of their own
constexpr const char *kByPcre = "PCRE's result";

// Indexed by minus PCRE's result, from 0 to -33; each row is marked with the
// result it stands for. Some codes are shared on purpose (-4/-5, -8/-9,
// -20/-21): callers test the code, and the message tells the two apart.
const code_entry kEngineCodes[] = {
    // 0, the ovector too small (PCRE has no name for it)
    {kEngine, E, -65324, "output vector is not large enough", nullptr, kByPcre,
     "DFA found more alternatives than its slots hold", "raise the slot count"},
    // -1 PCRE_ERROR_NOMATCH
    {kEngine, W, ZORVAT_WARN_NO_MATCH, "no match", "ZORVAT_WARN_NO_MATCH", kByPcre, kNoMatch,
     "normal outcome"},
    // -2 PCRE_ERROR_NULL
    {kEngine, E, -65301, "null", nullptr, kByPcre, "no subject was given", "wire a subject"},
    // -3 PCRE_ERROR_BADOPTION
    {kEngine, E, -65302, "bad option", nullptr, kByPcre,
     "an option bit PCRE does not accept here (PCRE_DUPNAMES, for one, is a compile option only)",
     "check the options word"},
    // -4 PCRE_ERROR_BADMAGIC
    {kEngine, E, -65304, "the magic number was not found", nullptr, kByPcre, kDamagedPattern,
     "recompile"},
    // -5 PCRE_ERROR_UNKNOWN_OPCODE
    {kEngine, E, -65304, "unknown opcode, unknown node", nullptr, kByPcre, kDamagedPattern,
     "recompile"},
    // -6 PCRE_ERROR_NOMEMORY
    {kEngine, E, -65306, "no memory", nullptr, kByPcre, "PCRE ran out of memory", "free memory"},
    // -7 PCRE_ERROR_NOSUBSTRING
    {kEngine, E, ZORVAT_ERR_CAPTURE, "no substring", "ZORVAT_ERR_CAPTURE", kByPcre, kNoSuchCapture,
     kCheckTheCapture},
    // -8 PCRE_ERROR_MATCHLIMIT
    {kEngine, E, -65308, "match limit", nullptr, kByPcre,
     "the match took too many steps: catastrophic backtracking, subroutine calls that copied more "
     "than 320,000,000 ints of the offset vector in one call (a long chain of groups calling each "
     "other), more than 80,000,000 group ends at one start position (a bounded repeat of a group "
     "that can match empty), more steps over all start positions than 10 times the match limit "
     "plus 1,000 a subject byte, or more bytes scanned by possessive repeats than 8 times that "
     "(a search that retries a long run of the subject from every position), or for the DFA "
     "forms more than 10,000,000 steps plus 100 a subject byte (work that grows with the square "
     "of the subject)",
     "simplify the pattern (possessive or atomic groups); shorten the subject"},
    // -9 PCRE_ERROR_CALLOUT
    {kEngine, E, -65308, "callout error", nullptr, kByPcre,
     "a callout failed (only for C callers that set pcre_callout)", "see the callout"},
    // -10 PCRE_ERROR_BADUTF8
    {kEngine, E, -65310, "bad utf-8", nullptr, kByPcre, "invalid UTF-8 in the pattern or subject",
     "fix the text, or match without PCRE_UTF8"},
    // -11 PCRE_ERROR_BADUTF8_OFFSET
    {kEngine, E, -65311, "bad utf-8 offset", nullptr, kByPcre,
     "the start offset is inside a UTF-8 character", "start at a character's first byte"},
    // -12 PCRE_ERROR_PARTIAL
    {kEngine, W, ZORVAT_WARN_PARTIAL, "partial", "ZORVAT_WARN_PARTIAL", kByPcre,
     "a partial match (partial options only); the offset arrays are empty and retrieval reports "
     "-65303",
     "normal outcome"},
    // -13 PCRE_ERROR_BADPARTIAL
    {kEngine, E, -65313, "bad partial", nullptr, kByPcre,
     "the pattern cannot be used for partial matching", "match without the partial options"},
    // -14 PCRE_ERROR_INTERNAL
    {kEngine, E, -65314, "internal", nullptr, kByPcre, "PCRE found an internal error", "report it"},
    // -15 PCRE_ERROR_BADCOUNT
    {kEngine, E, -65315, "bad count", nullptr, kByPcre, "a negative vector size reached PCRE",
     "report it"},
    // -16 PCRE_ERROR_DFA_UITEM
    {kEngine, E, -65319, "item not supported", nullptr, kByPcre,
     "the DFA matcher does not support an item of the pattern", "use the backtracking functions"},
    // -17 PCRE_ERROR_DFA_UCOND
    {kEngine, E, -65320, "condition item not supported", nullptr, kByPcre,
     "the DFA matcher does not support a condition of the pattern",
     "use the backtracking functions"},
    // -18 PCRE_ERROR_DFA_UMLIMIT
    {kEngine, E, -65321, "match_limit not supported", nullptr, kByPcre,
     "the DFA matcher was given a match limit", "report it"},
    // -19 PCRE_ERROR_DFA_WSSIZE
    {kEngine, E, -65322, "not enough workspace", nullptr, kByPcre, "the DFA workspace is too small",
     "raise the workspace count"},
    // -20 PCRE_ERROR_DFA_RECURSE
    {kEngine, E, -65323, "private output vector is not large enough", nullptr, kByPcre,
     "a recursion in the pattern found more matches than the DFA matcher can hold",
     "use the backtracking functions"},
    // -21 PCRE_ERROR_RECURSIONLIMIT
    {kEngine, E, ZORVAT_ERR_RECURSION_LIMIT, "recursion limit", "ZORVAT_ERR_RECURSION_LIMIT",
     kByPcre,
     "the match needed more machine stack than the calling thread has left: deep backtracking, or "
     "for the DFA forms deeply nested recursions, assertions or atomic groups (several kilobytes "
     "each)",
     "simplify the pattern, or call from a thread with a larger stack"},
    // -22 PCRE_ERROR_NULLWSLIMIT
    {kEngine, E, -65326, "workspace limit", nullptr, kByPcre, "PCRE's workspace limit was reached",
     "simplify the pattern"},
    // -23 PCRE_ERROR_BADNEWLINE
    {kEngine, E, -65327, "invalid newline options", nullptr, kByPcre,
     "the newline options contradict each other", "choose one newline convention"},
    // -24 PCRE_ERROR_BADOFFSET
    {kEngine, E, -65329, "invalid offset", nullptr, kByPcre,
     "the start offset is below 0 or past the subject", "fix the start offset"},
    // -25 PCRE_ERROR_SHORTUTF8
    {kEngine, E, -65330, "short UTF-8 sequence in subject", nullptr, kByPcre,
     "the subject ends inside a UTF-8 character", "fix the subject"},
    // -26 PCRE_ERROR_RECURSELOOP
    {kEngine, E, -65331, "recursion loop detected", nullptr, kByPcre,
     "a recursion in the pattern loops without consuming text", "fix the pattern"},
    // -27 PCRE_ERROR_JIT_STACKLIMIT
    {kEngine, E, -65332, "stack limit of the just in time processing reached", nullptr, kByPcre,
     "PCRE's JIT stack ran out (the library has no JIT)", "report it"},
    // -28 PCRE_ERROR_BADMODE
    {kEngine, E, -65333, "pattern compiled in wrong mode (8 or 16 bit)", nullptr, kByPcre,
     kDamagedPattern, "recompile"},
    // -29 PCRE_ERROR_BADENDIANNESS
    {kEngine, E, -65334, "pattern compiled with different endianess", nullptr, kByPcre,
     kDamagedPattern, "recompile"},
    // -30 PCRE_ERROR_DFA_BADRESTART
    {kEngine, E, -65336, "DFA restart check failed", nullptr, kByPcre,
     "PCRE_DFA_RESTART without a partial match to resume", "match again without PCRE_DFA_RESTART"},
    // -31 PCRE_ERROR_JIT_BADOPTION
    {kEngine, E, -65337, "matching mode does not correspond to any JIT compilation mode", nullptr,
     kByPcre, "a JIT option reached PCRE (the library has no JIT)", "report it"},
    // -32 PCRE_ERROR_BADLENGTH
    {kEngine, E, -65338, "bad length argument", nullptr, kByPcre,
     "the subject's length is negative", "pass a valid subject"},
    // -33 PCRE_ERROR_UNSET
    {kEngine, E, -65339, "the requested field is not set", nullptr, kByPcre,
     "PCRE has no value for a field asked of it", "report it"},
};
constexpr int32_t kEngineRows = sizeof(kEngineCodes) / sizeof(kEngineCodes[0]);
static_assert(kEngineRows == 34, "a row for every result from 0 down to PCRE_ERROR_UNSET (-33)");

}  // namespace

const code_entry &code_entry_of(code_id id) { return kLibraryCodes[static_cast<size_t>(id)]; }

const code_entry &engine_result_entry(int32_t result) {
  if (result <= 0 && -result < kEngineRows) return kEngineCodes[-result];
  return code_entry_of(code_id::unknown_result);
}

code_table library_code_table() { return {kLibraryCodes, kLibraryRows}; }
code_table engine_code_table() { return {kEngineCodes, static_cast<size_t>(kEngineRows)}; }
