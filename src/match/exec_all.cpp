// zorvat_exec_all, zorvat_exec_all2: the offsets of every match, one row
// per match, in a two-dimensional array.
#include "engine/pcre.h"
#include "handles/record.h"
#include "labview/outputs.h"
#include "labview/report.h"
#include "match/every_match.h"
#include "match/preparation.h"

class offset_rows {
 public:
  static constexpr bool kEveryMatch = true;
  static constexpr bool kQuietNoMatch = false;
  static constexpr int32_t kUnsetOffset = -1;

  // The output handle stays in the entry point's frame, as in
  // replace.cpp.
  offset_rows(Int32Array2DHandle *offsets, int32_t *count) : offsets_(offsets), count_(count) {}

  void clear() {
    lv_empty(*offsets_);
    set_count(0);
  }
  void copy_failed() { shrink(); }
  void engine_failed(const engine_failure &) { shrink(); }

  bool start(pattern_record *record, lv_view, const char *, ErrorCluster *) {
    columns_ = 2 * record->pattern.capture_slots;
    // The first block takes a few rows of small patterns, a single row of
    // one with thousands of groups.
    int32_t first = 1024 / columns_;
    if (first < 1) first = 1;
    if (first > 16) first = 16;
    rows_ = growing_output<Int32Array2DHandle>(offsets_, columns_, first, 0);
    return true;
  }

  // The match's pairs, -1 past PCRE's result.
  visit_result visit(const int32_t *pairs, int32_t result) {
    int32_t *row = nullptr;
    int32_t rc = rows_.extend(1, &row);
    if (rc == 0 && row != nullptr) {
      int32_t set = 2 * result;
      // A row is a few pairs: a loop beats a call to memcpy.
      for (int32_t i = 0; i < set; i++) row[i] = pairs[i];
      for (int32_t i = set; i < columns_; i++) row[i] = kUnsetOffset;
    }
    return {rc, true};
  }

  int32_t finish() {
    int32_t rc = rows_.finish();
    if (rc == 0) set_count(rows_.length());
    return rc;
  }

 private:
  void set_count(int32_t count) {
    if (count_ != nullptr) *count_ = count;
  }
  void shrink() {
    lv_shrink(kLvTypeInt32, offsets_);
    set_count(0);
  }

  Int32Array2DHandle *offsets_;
  int32_t *count_;
  int32_t columns_ = 0;
  growing_output<Int32Array2DHandle> rows_;
};

namespace {

__attribute__((always_inline)) inline void match_all(const match_call &call,
                                                     Int32Array2DHandle offsets, int32_t *count,
                                                     ErrorCluster *error) {
  offset_rows out(&offsets, count);
  every_match(call, out, error);
}

}  // namespace

// Each entry point is flattened into one frame: the call's arguments fold
// into the preparation, the loop and the output.
extern "C" {

__attribute__((flatten)) ZORVAT_API void ZORVAT_CALL
zorvat_exec_all(zorvat_handle handle, StringHandle subject, int32_t start_offset, int32_t options,
                Int32Array2DHandle offsets, int32_t *match_count, ErrorCluster *error) {
  match_all(one_word("zorvat_exec_all", match_engine::backtracking, handle, subject, start_offset,
                     options),
            offsets, match_count, error);
}

__attribute__((flatten)) ZORVAT_API void ZORVAT_CALL zorvat_exec_all2(
    zorvat_handle handle, StringHandle subject, int32_t start_offset, int32_t flags,
    int32_t options, Int32Array2DHandle offsets, int32_t *match_count, ErrorCluster *error) {
  match_all(two_words("zorvat_exec_all2", match_engine::backtracking, handle, subject, start_offset,
                      flags, options),
            offsets, match_count, error);
}

}  // extern "C"
