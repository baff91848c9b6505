// zorvat_exec_substring and its three siblings: match, then one capture as
// a string.
#include "captures/bounds.h"
#include "captures/cut.h"
#include "labview/outputs.h"
#include "labview/report.h"
#include "match/preparation.h"

// The string is the entry point's own parameter, referred to in place, as
// in split.cpp.
struct one_capture : one_match_output {
  StringHandle &substring;

  void clear() { lv_empty(substring); }
  void copy_failed() { clear(); }
  void engine_failed(const engine_failure &) { clear(); }
};

namespace {

__attribute__((always_inline)) inline void match_substring(const match_call &call,
                                                           int32_t capture_index,
                                                           StringHandle &substring,
                                                           ErrorCluster *error) {
  one_capture out{{}, substring};
  match_outcome m = match_once(call, out, error);
  if (m.record() == nullptr) return;
  // Checked and cut against the subject of this call, never the kept copy.
  capture_span span;
  capture_fault fault = check_capture(m.record(), capture_index, m.subject.length, &span);
  if (fault != capture_fault::none) {
    out.clear();
    report_capture_fault(fault, call.name, error);
    return;
  }
  report_code(cut_capture(&out.substring, m.subject, span), call.name, error);
}

}  // namespace

// Each entry point is flattened into one frame, as in offsets.cpp.
extern "C" {

__attribute__((flatten)) ZORVAT_API void ZORVAT_CALL zorvat_exec_substring(
    zorvat_handle handle, StringHandle subject, int32_t start_offset, int32_t options,
    int32_t capture_index, StringHandle substring, ErrorCluster *error) {
  match_substring(one_word("zorvat_exec_substring", match_engine::backtracking, handle, subject,
                           start_offset, options),
                  capture_index, substring, error);
}

__attribute__((flatten)) ZORVAT_API void ZORVAT_CALL zorvat_exec_substring2(
    zorvat_handle handle, StringHandle subject, int32_t start_offset, int32_t flags,
    int32_t options, int32_t capture_index, StringHandle substring, ErrorCluster *error) {
  match_substring(two_words("zorvat_exec_substring2", match_engine::backtracking, handle, subject,
                            start_offset, flags, options),
                  capture_index, substring, error);
}

__attribute__((flatten)) ZORVAT_API void ZORVAT_CALL
zorvat_dfa_exec_substring(zorvat_handle handle, StringHandle subject, int32_t start_offset,
                          int32_t options, int32_t capture_index, int32_t ovector_count,
                          int32_t workspace_count, StringHandle substring, ErrorCluster *error) {
  match_substring(with_dfa_sizes(one_word("zorvat_dfa_exec_substring", match_engine::dfa, handle,
                                          subject, start_offset, options),
                                 ovector_count, workspace_count),
                  capture_index, substring, error);
}

__attribute__((flatten)) ZORVAT_API void ZORVAT_CALL zorvat_dfa_exec_substring2(
    zorvat_handle handle, StringHandle subject, int32_t start_offset, int32_t flags,
    int32_t options, int32_t capture_index, int32_t ovector_count, int32_t workspace_count,
    StringHandle substring, ErrorCluster *error) {
  match_substring(with_dfa_sizes(two_words("zorvat_dfa_exec_substring2", match_engine::dfa, handle,
                                           subject, start_offset, flags, options),
                                 ovector_count, workspace_count),
                  capture_index, substring, error);
}

}  // extern "C"
