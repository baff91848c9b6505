// zorvat_exec_substring and its three siblings: match, then one capture as
// a string.
#include "captures/bounds.h"
#include "captures/cut.h"
#include "labview/outputs.h"
#include "labview/report.h"
#include "match/preparation.h"

namespace {

void clear_substring_after_engine(void *outputs, const engine_failure &) {
  lv_empty_string_output(outputs);
}

const output_actions kSubstringActions{lv_empty_string_output, lv_empty_string_output,
                                       clear_substring_after_engine};

__attribute__((flatten)) void match_substring(const match_request &request, int32_t capture_index,
                                              StringHandle substring, ErrorCluster *error) {
  match_outcome m = run_match(request, kSubstringActions, &substring, error);
  if (m.record() == nullptr) return;
  // Checked and cut against the subject of this call, never the kept copy.
  capture_span span;
  capture_fault fault = check_capture(m.record(), capture_index, m.subject.length, &span);
  if (fault != capture_fault::none) {
    lv_empty(substring);
    report_capture_fault(fault, request.name, error);
    return;
  }
  report_code(cut_capture(&substring, m.subject, span), request.name, error);
}

}  // namespace

extern "C" {

ZORVAT_API void ZORVAT_CALL zorvat_exec_substring(zorvat_handle handle, StringHandle subject,
                                                  int32_t start_offset, int32_t options,
                                                  int32_t capture_index, StringHandle substring,
                                                  ErrorCluster *error) {
  match_substring(one_word("zorvat_exec_substring", match_engine::backtracking, handle, subject,
                           start_offset, options),
                  capture_index, substring, error);
}

ZORVAT_API void ZORVAT_CALL zorvat_exec_substring2(zorvat_handle handle, StringHandle subject,
                                                   int32_t start_offset, int32_t flags,
                                                   int32_t options, int32_t capture_index,
                                                   StringHandle substring, ErrorCluster *error) {
  match_substring(two_words("zorvat_exec_substring2", match_engine::backtracking, handle, subject,
                            start_offset, flags, options),
                  capture_index, substring, error);
}

ZORVAT_API void ZORVAT_CALL zorvat_dfa_exec_substring(zorvat_handle handle, StringHandle subject,
                                                      int32_t start_offset, int32_t options,
                                                      int32_t capture_index, int32_t ovector_count,
                                                      int32_t workspace_count,
                                                      StringHandle substring, ErrorCluster *error) {
  match_substring(with_dfa_sizes(one_word("zorvat_dfa_exec_substring", match_engine::dfa, handle,
                                          subject, start_offset, options),
                                 ovector_count, workspace_count),
                  capture_index, substring, error);
}

ZORVAT_API void ZORVAT_CALL zorvat_dfa_exec_substring2(
    zorvat_handle handle, StringHandle subject, int32_t start_offset, int32_t flags,
    int32_t options, int32_t capture_index, int32_t ovector_count, int32_t workspace_count,
    StringHandle substring, ErrorCluster *error) {
  match_substring(with_dfa_sizes(two_words("zorvat_dfa_exec_substring2", match_engine::dfa, handle,
                                           subject, start_offset, flags, options),
                                 ovector_count, workspace_count),
                  capture_index, substring, error);
}

}  // extern "C"
