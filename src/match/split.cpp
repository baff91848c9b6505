// zorvat_exec_substring_ba and its three siblings: match, then the subject
// split around one capture into three byte arrays. After no match the whole
// subject comes back in the first, so the three always join to the subject.
#include "captures/bounds.h"
#include "captures/cut.h"
#include "engine/pcre.h"
#include "labview/outputs.h"
#include "labview/report.h"
#include "match/preparation.h"

// The arrays are the entry point's own parameters, referred to in place:
// the resizes take their addresses, and a copy of the three in the frame
// would cost a load and a store each on every call.
struct three_arrays : one_match_output {
  three_way<ByteArrayHandle &> arrays;

  void clear() { split_empty(&arrays); }
  void copy_failed() { clear(); }
  // Only PCRE's no-match gives the subject back; any other failure leaves
  // the arrays exactly as they came.
  void engine_failed(const engine_failure &failure) {
    if (failure.result != PCRE_ERROR_NOMATCH) return;
    // The no-match warning has status 0, so a refused resize's error
    // replaces it.
    report_code(give_back_subject(&arrays, failure.subject), failure.name, failure.cluster);
  }
};

namespace {

__attribute__((always_inline)) inline void match_split(
    const match_call &call, int32_t capture_index, ByteArrayHandle &before,
    ByteArrayHandle &capture, ByteArrayHandle &after, ErrorCluster *error) {
  three_arrays out{{}, {before, capture, after}};
  match_outcome m = match_once(call, out, error);
  if (m.record() == nullptr) return;
  capture_span span;
  capture_fault fault = check_capture(m.record(), capture_index, m.subject.length, &span);
  if (fault != capture_fault::none) {
    out.clear();
    report_capture_fault(fault, call.name, error);
    return;
  }
  report_code(split_at(&out.arrays, m.subject, span), call.name, error);
}

}  // namespace

// Each entry point is flattened into one frame, as in offsets.cpp.
extern "C" {

__attribute__((flatten)) ZORVAT_API void ZORVAT_CALL
zorvat_exec_substring_ba(zorvat_handle handle, StringHandle subject, int32_t start_offset,
                         int32_t options, int32_t capture_index, ByteArrayHandle before,
                         ByteArrayHandle capture, ByteArrayHandle after, ErrorCluster *error) {
  match_split(one_word("zorvat_exec_substring_ba", match_engine::backtracking, handle, subject,
                       start_offset, options),
              capture_index, before, capture, after, error);
}

__attribute__((flatten)) ZORVAT_API void ZORVAT_CALL zorvat_exec_substring_ba2(
    zorvat_handle handle, StringHandle subject, int32_t start_offset, int32_t flags,
    int32_t options, int32_t capture_index, ByteArrayHandle before, ByteArrayHandle capture,
    ByteArrayHandle after, ErrorCluster *error) {
  match_split(two_words("zorvat_exec_substring_ba2", match_engine::backtracking, handle, subject,
                        start_offset, flags, options),
              capture_index, before, capture, after, error);
}

__attribute__((flatten)) ZORVAT_API void ZORVAT_CALL zorvat_dfa_exec_substring_ba(
    zorvat_handle handle, StringHandle subject, int32_t start_offset, int32_t options,
    int32_t capture_index, int32_t ovector_count, int32_t workspace_count, ByteArrayHandle before,
    ByteArrayHandle capture, ByteArrayHandle after, ErrorCluster *error) {
  match_split(with_dfa_sizes(one_word("zorvat_dfa_exec_substring_ba", match_engine::dfa, handle,
                                      subject, start_offset, options),
                             ovector_count, workspace_count),
              capture_index, before, capture, after, error);
}

__attribute__((flatten)) ZORVAT_API void ZORVAT_CALL zorvat_dfa_exec_substring_ba2(
    zorvat_handle handle, StringHandle subject, int32_t start_offset, int32_t flags,
    int32_t options, int32_t capture_index, int32_t ovector_count, int32_t workspace_count,
    ByteArrayHandle before, ByteArrayHandle capture, ByteArrayHandle after, ErrorCluster *error) {
  match_split(with_dfa_sizes(two_words("zorvat_dfa_exec_substring_ba2", match_engine::dfa, handle,
                                       subject, start_offset, flags, options),
                             ovector_count, workspace_count),
              capture_index, before, capture, after, error);
}

}  // extern "C"
