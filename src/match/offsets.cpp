// zorvat_exec, zorvat_exec2, zorvat_dfa_exec, zorvat_dfa_exec2: the offsets
// of the match and its captures (or of the DFA matcher's alternatives).
#include "handles/record.h"
#include "labview/outputs.h"
#include "labview/report.h"
#include "match/preparation.h"

// The arrays are the entry point's own parameters, referred to in place, as
// in split.cpp.
struct offset_pairs : one_match_output {
  Int32ArrayHandle &starts;
  Int32ArrayHandle &ends;

  void clear() {
    lv_empty(starts);
    lv_empty(ends);
  }
  void copy_failed() {
    lv_shrink(kLvTypeInt32, &starts);
    lv_shrink(kLvTypeInt32, &ends);
  }
  void engine_failed(const engine_failure &) { copy_failed(); }
};

namespace {

// The pairs of a positive result, count >= 1. The ovector and the two
// LabVIEW blocks are separate allocations: without the promise the compiler
// guards the loop with overlap tests that cost more than the few pairs a
// match has.
void copy_pairs(const int32_t *__restrict pairs, int32_t *__restrict starts,
                int32_t *__restrict ends, int32_t count) {
  // A positive result has at least the whole match's pair. Most patterns
  // have a few groups, and most DFA matches one length: straight-line
  // copies, each behind one test, cost less than the loop's tests (and the
  // vector set-up the compiler adds to it) or a jump table's dispatch.
  starts[0] = pairs[0], ends[0] = pairs[1];
  if (count <= 1) return;
  starts[1] = pairs[2], ends[1] = pairs[3];
  if (count <= 2) return;
  starts[2] = pairs[4], ends[2] = pairs[5];
  if (count <= 3) return;
  for (int32_t i = 3; i < count; i++) {
    starts[i] = pairs[2 * i];
    ends[i] = pairs[2 * i + 1];
  }
}

__attribute__((always_inline)) inline void match_offsets(const match_call &call,
                                                         Int32ArrayHandle &starts,
                                                         Int32ArrayHandle &ends,
                                                         ErrorCluster *error) {
  offset_pairs out{{}, starts, ends};
  match_outcome m = match_once(call, out, error);
  if (m.record() == nullptr) return;
  int32_t r = m.result;
  const int32_t *pairs = m.record()->last.ovector();
  // LabVIEW's handle with count n holds n elements, so an array that has
  // the count already needs no resize, and a resize to its own size cannot
  // fail: skipping it changes no outcome. A matching loop's offset arrays
  // keep their count from call to call, and then only the pairs are written.
  if (starts != nullptr && ends != nullptr && (*starts)->count == r && (*ends)->count == r) {
    copy_pairs(pairs, lv_data(starts), lv_data(ends), r);
    return;
  }
  auto resized = [r](Int32ArrayHandle *array) {
    return lv_count(*array) == r || lv_resize_output(kLvTypeInt32, array, r) == 0;
  };
  if (!resized(&out.starts) || !resized(&out.ends)) {
    out.clear();
    // The match stays recorded: retrieval can still read it.
    report(code_id::memory_full, call.name, error);
    return;
  }
  // Through locals: a store into one LabVIEW block could otherwise alias the
  // handles, and the compiler would reload them on every element.
  int32_t *starts_data = out.starts != nullptr ? lv_data(out.starts) : nullptr;
  int32_t *ends_data = out.ends != nullptr ? lv_data(out.ends) : nullptr;
  if (starts_data != nullptr && ends_data != nullptr) {
    copy_pairs(pairs, starts_data, ends_data, r);
  } else {
    for (int32_t i = 0; starts_data != nullptr && i < r; i++) starts_data[i] = pairs[2 * i];
    for (int32_t i = 0; ends_data != nullptr && i < r; i++) ends_data[i] = pairs[2 * i + 1];
  }
  lv_set_count(out.starts, r);
  lv_set_count(out.ends, r);
}

}  // namespace

// Each entry point is flattened into one frame: the call's arguments fold
// into the preparation, the handle check and the output.
extern "C" {

__attribute__((flatten)) ZORVAT_API void ZORVAT_CALL
zorvat_exec(zorvat_handle handle, StringHandle subject, int32_t start_offset, int32_t options,
            Int32ArrayHandle starts, Int32ArrayHandle ends, ErrorCluster *error) {
  match_offsets(
      one_word("zorvat_exec", match_engine::backtracking, handle, subject, start_offset, options),
      starts, ends, error);
}

__attribute__((flatten)) ZORVAT_API void ZORVAT_CALL
zorvat_exec2(zorvat_handle handle, StringHandle subject, int32_t start_offset, int32_t flags,
             int32_t options, Int32ArrayHandle starts, Int32ArrayHandle ends, ErrorCluster *error) {
  match_offsets(two_words("zorvat_exec2", match_engine::backtracking, handle, subject, start_offset,
                          flags, options),
                starts, ends, error);
}

__attribute__((flatten)) ZORVAT_API void ZORVAT_CALL
zorvat_dfa_exec(zorvat_handle handle, StringHandle subject, int32_t start_offset, int32_t options,
                int32_t ovector_count, int32_t workspace_count, Int32ArrayHandle starts,
                Int32ArrayHandle ends, ErrorCluster *error) {
  match_offsets(with_dfa_sizes(one_word("zorvat_dfa_exec", match_engine::dfa, handle, subject,
                                        start_offset, options),
                               ovector_count, workspace_count),
                starts, ends, error);
}

__attribute__((flatten)) ZORVAT_API void ZORVAT_CALL
zorvat_dfa_exec2(zorvat_handle handle, StringHandle subject, int32_t start_offset, int32_t flags,
                 int32_t options, int32_t ovector_count, int32_t workspace_count,
                 Int32ArrayHandle starts, Int32ArrayHandle ends, ErrorCluster *error) {
  match_offsets(with_dfa_sizes(two_words("zorvat_dfa_exec2", match_engine::dfa, handle, subject,
                                         start_offset, flags, options),
                               ovector_count, workspace_count),
                starts, ends, error);
}

}  // extern "C"
