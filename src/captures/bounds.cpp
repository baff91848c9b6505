#include "captures/bounds.h"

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
  if (index < 0 || index >= record->ovector_slots) return capture_fault::bad_index;
  span->start = record->ovector[2 * index];
  span->end = record->ovector[2 * index + 1];
  return check_pair(span->start, span->end, subject_length);
}

const char *capture_fault_message(capture_fault fault) {
  switch (fault) {
    case capture_fault::none: return "";
    case capture_fault::bad_index: return "invalid capture index";
    case capture_fault::unset: return "substring index not available";
    case capture_fault::past_end: return "invalid offset past match";
    case capture_fault::reversed: return "capture ends before its start";
  }
  return "";
}

void report_capture_fault(capture_fault fault, const char *name, ErrorCluster *cluster) {
  report_message(1, ZORVAT_ERR_CAPTURE, name, capture_fault_message(fault), cluster);
}

void report_no_match(const pattern_record *record, const char *name, ErrorCluster *cluster) {
  if (record_flags(record) & ZORVAT_NOMATCH_WARNING)
    report_message(0, ZORVAT_WARN_NO_MATCH, name, "no match", cluster);
  else
    report_message(1, ZORVAT_ERR_NO_MATCH, name, "no match", cluster);
}
