#include "captures/bounds.h"

#include <cstddef>

#include "handles/record.h"
#include "labview/report.h"

capture_fault check_pair(int32_t start, int32_t end, int32_t subject_length) {
  if (start < 0) return capture_fault::unset;
  if (end > subject_length) return capture_fault::past_end;
  if (end < start) return capture_fault::reversed;
  return capture_fault::none;
}

capture_fault check_capture(const pattern_record *record, int32_t index, int32_t subject_length,
                            capture_span *span) {
  // One unsigned comparison: a negative index reads as past every count.
  if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(record->last.ovector_slots()))
    return capture_fault::bad_index;
  // Below the count, so not negative: read as unsigned, it needs no sign
  // extension to index the ovector.
  const int32_t *pair = record->last.ovector() + 2 * size_t{static_cast<uint32_t>(index)};
  span->start = pair[0];
  span->end = pair[1];
  return check_pair(span->start, span->end, subject_length);
}

namespace {

code_id code_of(capture_fault fault) {
  switch (fault) {
    case capture_fault::none: break;
    case capture_fault::bad_index: return code_id::bad_index;
    case capture_fault::unset: return code_id::unset_group;
    case capture_fault::past_end: return code_id::past_end;
    case capture_fault::reversed: return code_id::reversed;
  }
  return code_id::unknown_result;
}

}  // namespace

void report_capture_fault(capture_fault fault, const char *name, ErrorCluster *cluster) {
  if (fault != capture_fault::none) report(code_of(fault), name, cluster);
}

void report_no_match(const pattern_record *record, const char *name, ErrorCluster *cluster) {
  bool warn = (record_flags(record) & ZORVAT_NOMATCH_WARNING) != 0;
  report(warn ? code_id::no_match_warning : code_id::no_match_error, name, cluster);
}
