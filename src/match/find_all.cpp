// zorvat_find_all, zorvat_find_all2: every match as strings, one row per
// match in a two-dimensional array of strings.
#include "engine/pcre.h"
#include "handles/record.h"
#include "labview/outputs.h"
#include "labview/report.h"
#include "labview/string_arrays.h"
#include "match/every_match.h"
#include "match/preparation.h"

class match_strings {
 public:
  static constexpr bool kEveryMatch = true;
  static constexpr bool kQuietNoMatch = false;

  // The output handle stays in the entry point's frame, as in
  // exec_all.cpp.
  match_strings(StringArray2DHandle *strings, int32_t *count) : cells_(strings), count_(count) {}

  void clear() {
    cells_.clear();
    set_count(0);
  }
  void copy_failed() { release(); }
  void engine_failed(const engine_failure &) { release(); }

  bool start(pattern_record *record, lv_view subject, const char *, ErrorCluster *) {
    columns_ = record->pattern.capture_slots;
    subject_ = subject.bytes;
    // As exec_all.cpp's first block, in strings.
    int32_t first = 512 / columns_;
    if (first < 1) first = 1;
    if (first > 16) first = 16;
    cells_.begin(columns_, first);
    return true;
  }

  // The whole match, then each group; one that took no part is empty.
  visit_result visit(const int32_t *pairs, int32_t result) {
    int32_t rc = cells_.open_unit();
    for (int32_t g = 0; rc == 0 && g < columns_; g++) {
      const int32_t *pair = pairs + 2 * g;
      bool took_part = g < result && pair[0] >= 0;
      rc = took_part ? cells_.put(subject_ + pair[0], pair[1] - pair[0]) : cells_.put(nullptr, 0);
    }
    return {rc, true};
  }

  int32_t finish() {
    int32_t rc = cells_.finish();
    if (rc == 0) set_count(cells_.units());
    return rc;
  }

 private:
  void set_count(int32_t count) {
    if (count_ != nullptr) *count_ = count;
  }
  void release() {
    cells_.release();
    set_count(0);
  }

  string_cells<StringArray2DHandle> cells_;
  int32_t *count_;
  int32_t columns_ = 1;
  const uint8_t *subject_ = nullptr;
};

namespace {

__attribute__((always_inline)) inline void find_all(const match_call &call,
                                                    StringArray2DHandle strings, int32_t *count,
                                                    ErrorCluster *error) {
  match_strings out(&strings, count);
  every_match(call, out, error);
}

}  // namespace

// Each entry point is flattened into one frame: the call's arguments fold
// into the preparation, the loop and the output.
extern "C" {

__attribute__((flatten)) ZORVAT_API void ZORVAT_CALL
zorvat_find_all(zorvat_handle handle, StringHandle subject, int32_t start_offset, int32_t options,
                StringArray2DHandle strings, int32_t *match_count, ErrorCluster *error) {
  find_all(one_word("zorvat_find_all", match_engine::backtracking, handle, subject, start_offset,
                    options),
           strings, match_count, error);
}

__attribute__((flatten)) ZORVAT_API void ZORVAT_CALL zorvat_find_all2(
    zorvat_handle handle, StringHandle subject, int32_t start_offset, int32_t flags,
    int32_t options, StringArray2DHandle strings, int32_t *match_count, ErrorCluster *error) {
  find_all(two_words("zorvat_find_all2", match_engine::backtracking, handle, subject, start_offset,
                     flags, options),
           strings, match_count, error);
}

}  // extern "C"
