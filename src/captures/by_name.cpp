// zorvat_get_named_substring_index and its second name
// zorvat_get_substring_index: a group name to a capture number against the
// latest match; zorvat_get_named_substring and zorvat_get_named_substring_ba
// look a name up and retrieve that capture; zorvat_get_named_substring_by_index
// is the second name of zorvat_get_substring_by_index.
#include "captures/bounds.h"
#include "captures/by_index.h"
#include "captures/name_table.h"
#include "handles/lease.h"
#include "handles/record.h"
#include "labview/outputs.h"
#include "labview/report.h"
#include "labview/text.h"

namespace {

constexpr const char *kNamedIndex = "zorvat_get_named_substring_index";
constexpr int32_t kNoIndex = -1;
constexpr int32_t kUnsetPair = -1;

// The start of pair `group`, or the unset mark for a pair the ovector does
// not hold: after a DFA match with a small ovector, or after a failed resize
// left none while the match flag stayed, a name's group number may lie
// beyond it.
int32_t pair_start(const pattern_record *record, int32_t group) {
  if (group >= record->last.ovector_slots()) return kUnsetPair;
  return record->last.ovector()[2 * group];
}

// Among the groups that share the name, the first in name-table order that
// took part in the latest match; false once the failure has been reported.
bool first_set_group(const pattern_record *record, lv_name name, int32_t *group,
                     ErrorCluster *cluster) {
  const compiled_pattern &pattern = record->pattern;
  name_entries named = entries_named(pattern, name.bytes, name.length);
  if (named.first == nullptr) {
    report_engine_result(PCRE_ERROR_NOSUBSTRING, kNamedIndex, cluster);
    return false;
  }
  for (const uint8_t *entry = named.first; entry <= named.last; entry += pattern.name_entry_size) {
    int32_t number = entry_group(entry);
    int32_t start = pair_start(record, number);
    if (start == kUnsetPair) continue;
    if (start < 0) break;
    *group = number;
    return true;
  }
  report_capture_fault(capture_fault::unset, kNamedIndex, cluster);
  return false;
}

// The lookup in a held record.
void named_index_of_record(const pattern_record *record, StringHandle name, int32_t *index,
                           ErrorCluster *error) {
  if (record->last.matched() == 0) {
    report_no_match(record, kNamedIndex, error);
    return;
  }
  lv_name text;
  int32_t rc = lv_name_of(&name, &text);
  if (rc != 0) {
    report_code(rc, kNamedIndex, error);
    return;
  }
  int32_t group = 0;
  if ((record->last.exec_options() | record->pattern.compile_options) & PCRE_DUPNAMES) {
    if (!first_set_group(record, text, &group, error)) return;
  } else {
    // A group that took no part is returned all the same; the retrieval
    // that follows reports it.
    const uint8_t *entry = table_entry(record->pattern, text.bytes, text.length);
    if (entry == nullptr) {
      report_engine_result(PCRE_ERROR_NOSUBSTRING, kNamedIndex, error);
      return;
    }
    group = entry_group(entry);
  }
  *index = group;
}

void named_index(zorvat_handle handle, StringHandle name, int32_t *index, ErrorCluster *error) {
  *index = kNoIndex;
  record_lease lease = open_call(handle, kNamedIndex, error, nullptr, nullptr);
  if (lease) named_index_of_record(lease.get(), name, index, error);
}

// How a named retrieval reads its capture once the name is a number, and
// how it empties its outputs.
struct named_form {
  void (*retrieve)(const pattern_record *record, int32_t index, void *outputs, ErrorCluster *error);
  output_action clear;
};

void retrieve_substring(const pattern_record *record, int32_t index, void *outputs,
                        ErrorCluster *error) {
  substring_of_record(record, index, *static_cast<StringHandle *>(outputs), error);
}
void retrieve_split(const pattern_record *record, int32_t index, void *outputs,
                    ErrorCluster *error) {
  split_of_record(record, index, *static_cast<split_outputs *>(outputs), error);
}

const named_form kNamedSubstring{retrieve_substring, lv_empty_string_output};
const named_form kNamedSplit{retrieve_split, split_empty_output};

// A lookup and the retrieval it leads to, on one hold of the record. With
// the lookup's error in the cluster the outputs are only emptied.
void named_retrieval(zorvat_handle handle, StringHandle name, const named_form &form, void *outputs,
                     ErrorCluster *error) {
  record_lease lease = open_call(handle, kNamedIndex, error, form.clear, outputs);
  if (!lease) return;
  int32_t index = kNoIndex;
  named_index_of_record(lease.get(), name, &index, error);
  if (error->status == kStatusError) {
    form.clear(outputs);
    return;
  }
  form.retrieve(lease.get(), index, outputs, error);
}

}  // namespace

extern "C" {

ZORVAT_API void ZORVAT_CALL zorvat_get_named_substring_index(zorvat_handle handle,
                                                             StringHandle name, int32_t *index,
                                                             ErrorCluster *error) {
  named_index(handle, name, index, error);
}

ZORVAT_API void ZORVAT_CALL zorvat_get_substring_index(zorvat_handle handle, StringHandle name,
                                                       int32_t *index, ErrorCluster *error) {
  zorvat_get_named_substring_index(handle, name, index, error);
}

ZORVAT_API void ZORVAT_CALL zorvat_get_named_substring(zorvat_handle handle, StringHandle name,
                                                       StringHandle substring,
                                                       ErrorCluster *error) {
  named_retrieval(handle, name, kNamedSubstring, &substring, error);
}

ZORVAT_API void ZORVAT_CALL zorvat_get_named_substring_ba(zorvat_handle handle, StringHandle name,
                                                          ByteArrayHandle before,
                                                          ByteArrayHandle capture,
                                                          ByteArrayHandle after,
                                                          ErrorCluster *error) {
  split_outputs out{before, capture, after};
  named_retrieval(handle, name, kNamedSplit, &out, error);
}

ZORVAT_API void ZORVAT_CALL zorvat_get_named_substring_by_index(zorvat_handle handle, int32_t index,
                                                                StringHandle substring,
                                                                ErrorCluster *error) {
  zorvat_get_substring_by_index(handle, index, substring, error);
}

}  // extern "C"
