// zorvat_split, zorvat_split2: the subject cut at its matches, the pieces
// between them in a one-dimensional array of strings.
#include "engine/pcre.h"
#include "handles/record.h"
#include "labview/outputs.h"
#include "labview/report.h"
#include "labview/string_arrays.h"
#include "match/every_match.h"
#include "match/preparation.h"

class cut_fields {
 public:
  static constexpr bool kEveryMatch = true;
  // No match is no warning: the subject is its one field.
  static constexpr bool kQuietNoMatch = true;

  // The output handle stays in the entry point's frame, as in replace.cpp.
  cut_fields(StringArrayHandle *fields, int32_t *count, int32_t max_count)
      : cells_(fields), count_(count), max_count_(max_count) {}

  void clear() {
    cells_.clear();
    set_count(0);
  }
  void copy_failed() { release(); }

  // No match leaves the subject whole, and that is the one field; any other
  // failure empties the array.
  void engine_failed(const engine_failure &failure) {
    if (failure.result != PCRE_ERROR_NOMATCH) {
      release();
      return;
    }
    cells_.begin(1, 1);
    int32_t rc = put_field(failure.subject.bytes, failure.subject.length);
    if (rc == 0) rc = cells_.finish();
    if (rc == 0) {
      set_count(1);
      return;
    }
    clear();
    report_code(rc, failure.name, failure.cluster);
  }

  bool start(pattern_record *, lv_view subject, const char *, ErrorCluster *) {
    subject_ = subject;
    // A line of a few fields takes no more than one resize.
    cells_.begin(1, 8);
    return true;
  }

  // The field before the match.
  visit_result visit(const int32_t *pairs, int32_t) {
    int32_t rc = put_field(subject_.bytes + field_start_, pairs[0] - field_start_);
    if (rc != 0) return {rc, false};
    field_start_ = pairs[1];
    cuts_++;
    return {0, cuts_ != max_count_};
  }

  // The field after the last match.
  int32_t finish() {
    int32_t rc = put_field(subject_.bytes + field_start_, subject_.length - field_start_);
    if (rc == 0) rc = cells_.finish();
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
  int32_t put_field(const uint8_t *bytes, int32_t length) {
    int32_t rc = cells_.open_unit();
    if (rc == 0) rc = cells_.put(bytes, length);
    return rc;
  }

  string_cells<StringArrayHandle> cells_;
  int32_t *count_;
  int32_t max_count_;
  lv_view subject_{};
  int32_t field_start_ = 0;  // the current field starts here: byte 0 at first
  int32_t cuts_ = 0;
};

namespace {

__attribute__((always_inline)) inline void split_fields(const match_call &call, int32_t max_count,
                                                        StringArrayHandle fields, int32_t *count,
                                                        ErrorCluster *error) {
  cut_fields out(&fields, count, max_count);
  every_match(call, out, error);
}

}  // namespace

// Each entry point is flattened into one frame: the call's arguments fold
// into the preparation, the loop and the output.
extern "C" {

__attribute__((flatten)) ZORVAT_API void ZORVAT_CALL zorvat_split(
    zorvat_handle handle, StringHandle subject, int32_t start_offset, int32_t options,
    int32_t max_count, StringArrayHandle fields, int32_t *field_count, ErrorCluster *error) {
  split_fields(
      one_word("zorvat_split", match_engine::backtracking, handle, subject, start_offset, options),
      max_count, fields, field_count, error);
}

__attribute__((flatten)) ZORVAT_API void ZORVAT_CALL
zorvat_split2(zorvat_handle handle, StringHandle subject, int32_t start_offset, int32_t flags,
              int32_t options, int32_t max_count, StringArrayHandle fields, int32_t *field_count,
              ErrorCluster *error) {
  split_fields(two_words("zorvat_split2", match_engine::backtracking, handle, subject, start_offset,
                         flags, options),
               max_count, fields, field_count, error);
}

}  // extern "C"
