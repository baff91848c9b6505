// zorvat_get_substring_by_index, zorvat_get_substring_by_index_ba,
// zorvat_get_substring_from_subject and its second name zorvat_get_substring:
// a capture of the handle's latest match, read again from the record. The
// record is only read, so retrieval can be repeated with any index.
#include "captures/by_index.h"

#include "captures/bounds.h"
#include "captures/cut.h"
#include "handles/lease.h"
#include "handles/record.h"
#include "labview/outputs.h"
#include "labview/report.h"

namespace {

constexpr const char *kByIndex = "zorvat_get_substring_by_index";
constexpr const char *kByIndexSplit = "zorvat_get_substring_by_index_ba";
constexpr const char *kFromSubject = "zorvat_get_substring_from_subject";

// The kept-subject forms' own checks, made before the match flag: a copy is
// required even to report a failed match in the split form.
bool kept_subject_present(const pattern_record *record, const char *name, ErrorCluster *cluster) {
  switch (kept_subject_of(record)) {
    case kept_subject::none: report(code_id::no_subject, name, cluster); return false;
    case kept_subject::without_buffer: report(code_id::empty_subject, name, cluster); return false;
    case kept_subject::buffer: return true;
  }
  return false;
}

lv_view kept_subject_view(const pattern_record *record) {
  return {record->last.subject_copy(), record->last.subject_length()};
}

// One capture of the latest match, cut from `subject` into *substring; the
// checks of `record` and subject presence have been made by the caller.
void cut_from(const pattern_record *record, int32_t index, lv_view subject, StringHandle *substring,
              const char *name, ErrorCluster *cluster) {
  if (record->last.matched() == 0) {
    lv_empty(*substring);
    report_no_match(record, name, cluster);
    return;
  }
  capture_span span;
  capture_fault fault = check_capture(record, index, subject.length, &span);
  if (fault != capture_fault::none) {
    lv_empty(*substring);
    report_capture_fault(fault, name, cluster);
    return;
  }
  report_code(cut_capture(substring, subject, span), name, cluster);
}

}  // namespace

void substring_of_record(const pattern_record *record, int32_t index, StringHandle substring,
                         ErrorCluster *error) {
  if (!kept_subject_present(record, kByIndex, error)) {
    lv_empty(substring);
    return;
  }
  cut_from(record, index, kept_subject_view(record), &substring, kByIndex, error);
}

void split_of_record(const pattern_record *record, int32_t index, split_outputs out,
                     ErrorCluster *error) {
  if (!kept_subject_present(record, kByIndexSplit, error)) {
    split_empty(&out);
    return;
  }
  lv_view subject = kept_subject_view(record);
  if (record->last.matched() == 0) {
    // All of the subject in before, as after a failed match, but capture and
    // after only emptied: a retrieval writes counts only, as on every
    // failure. When before cannot take the subject, nothing is touched.
    int32_t rc = lv_put_bytes(&out.before, subject.bytes, subject.length);
    if (rc != 0) {
      report_code(rc, kByIndexSplit, error);
      return;
    }
    lv_empty(out.capture);
    lv_empty(out.after);
    report_no_match(record, kByIndexSplit, error);
    return;
  }
  capture_span span;
  capture_fault fault = check_capture(record, index, subject.length, &span);
  if (fault != capture_fault::none) {
    split_empty(&out);
    report_capture_fault(fault, kByIndexSplit, error);
    return;
  }
  report_code(split_at(&out, subject, span), kByIndexSplit, error);
}

namespace {

void by_index(zorvat_handle handle, int32_t index, StringHandle substring, ErrorCluster *error) {
  record_lease record = open_call(handle, kByIndex, error, lv_empty_string_output, &substring);
  if (record) substring_of_record(record.get(), index, substring, error);
}

void by_index_split(zorvat_handle handle, int32_t index, split_outputs out, ErrorCluster *error) {
  record_lease record = open_call(handle, kByIndexSplit, error, split_empty_output, &out);
  if (record) split_of_record(record.get(), index, out, error);
}

// Applies the stored offsets to whatever subject the caller passes, kept or
// not: only its length is checked, never that it is the matched subject.
void from_subject(zorvat_handle handle, StringHandle subject, int32_t index, StringHandle substring,
                  ErrorCluster *error) {
  record_lease record = open_call(handle, kFromSubject, error, lv_empty_string_output, &substring);
  if (record) cut_from(record.get(), index, lv_view_of(subject), &substring, kFromSubject, error);
}

}  // namespace

extern "C" {

ZORVAT_API void ZORVAT_CALL zorvat_get_substring_by_index(zorvat_handle handle, int32_t index,
                                                          StringHandle substring,
                                                          ErrorCluster *error) {
  by_index(handle, index, substring, error);
}

ZORVAT_API void ZORVAT_CALL zorvat_get_substring_by_index_ba(zorvat_handle handle, int32_t index,
                                                             ByteArrayHandle before,
                                                             ByteArrayHandle capture,
                                                             ByteArrayHandle after,
                                                             ErrorCluster *error) {
  by_index_split(handle, index, split_outputs{before, capture, after}, error);
}

ZORVAT_API void ZORVAT_CALL zorvat_get_substring_from_subject(zorvat_handle handle,
                                                              StringHandle subject, int32_t index,
                                                              StringHandle substring,
                                                              ErrorCluster *error) {
  from_subject(handle, subject, index, substring, error);
}

ZORVAT_API void ZORVAT_CALL zorvat_get_substring(zorvat_handle handle, StringHandle subject,
                                                 int32_t index, StringHandle substring,
                                                 ErrorCluster *error) {
  zorvat_get_substring_from_subject(handle, subject, index, substring, error);
}

}  // extern "C"
