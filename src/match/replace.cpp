// zorvat_replace, zorvat_replace2: the subject with its matches replaced.
#include "engine/pcre.h"
#include "handles/record.h"
#include "labview/outputs.h"
#include "labview/report.h"
#include "match/every_match.h"
#include "match/preparation.h"
#include "match/replacement.h"

// The result, written straight into the output string as the loop goes.
class replaced_text {
 public:
  static constexpr bool kEveryMatch = true;
  // No match is no warning: nothing went wrong.
  static constexpr bool kQuietNoMatch = true;

  // The output handle stays in the entry point's frame: only its address
  // reaches LabVIEW's resize, so the loop's own state can live in
  // registers.
  replaced_text(StringHandle *result, int32_t *count, StringHandle replacement, int32_t max_count)
      : result_(result), count_(count), replacement_(replacement), max_count_(max_count) {}

  void clear() {
    lv_empty(*result_);
    set_count(0);
  }
  void copy_failed() { clear(); }

  // No match leaves the subject as it is, and that is the result; any other
  // failure empties it.
  void engine_failed(const engine_failure &failure) {
    set_count(0);
    if (failure.result != PCRE_ERROR_NOMATCH) {
      lv_empty(*result_);
      return;
    }
    int32_t rc = lv_put_bytes(result_, failure.subject.bytes, failure.subject.length);
    if (rc != 0) {
      lv_empty(*result_);
      report_code(rc, failure.name, failure.cluster);
    }
  }

  // The replacement is checked and parsed once, before the first search.
  bool start(pattern_record *record, lv_view subject, const char *name, ErrorCluster *cluster) {
    lv_view text = lv_view_of(replacement_);
    if (text.length < 0) {
      clear();
      report(code_id::bad_string, name, cluster);
      return false;
    }
    plan_result plan = plan_replacement(record, text);
    if (plan.status != plan_status::ok) {
      clear();
      if (plan.status == plan_status::invalid)
        report_at_offset(code_id::bad_replacement, name, plan.fault_offset, cluster);
      else
        report(code_id::memory_full, name, cluster);
      return false;
    }
    subject_ = subject;
    writer_ = replacement_writer(record, plan.plan_ints, text, subject);
    // A result rarely ends much shorter than its subject: that is the first
    // size asked for.
    built_ = growing_output<StringHandle>(result_, 1, subject.length, subject.length);
    return true;
  }

  // The subject up to the match, then the match's replacement.
  visit_result visit(const int32_t *pairs, int32_t result) {
    int32_t rc = put(subject_.bytes + copied_to_, pairs[0] - copied_to_);
    if (rc == 0)
      rc = writer_.write(pairs, result,
                         [this](const uint8_t *bytes, int32_t n) { return put(bytes, n); });
    if (rc != 0) return {rc, false};
    copied_to_ = pairs[1];
    replaced_++;
    return {0, replaced_ != max_count_};
  }

  // The rest of the subject.
  int32_t finish() {
    int32_t rc = put(subject_.bytes + copied_to_, subject_.length - copied_to_);
    if (rc == 0) rc = built_.finish();
    if (rc == 0) set_count(replaced_);
    return rc;
  }

 private:
  void set_count(int32_t count) {
    if (count_ != nullptr) *count_ = count;
  }

  int32_t put(const uint8_t *bytes, int32_t count) {
    uint8_t *to = nullptr;
    int32_t rc = built_.extend(count, &to);
    if (rc == 0 && to != nullptr && count > 0) lv_copy_bytes(bytes, to, count);
    return rc;
  }

  StringHandle *result_;
  int32_t *count_;
  StringHandle replacement_;
  int32_t max_count_;
  lv_view subject_{};
  replacement_writer writer_;
  growing_output<StringHandle> built_;
  int32_t copied_to_ = 0;  // the subject is in the result up to here
  int32_t replaced_ = 0;
};

namespace {

__attribute__((always_inline)) inline void match_replace(const match_call &call,
                                                         StringHandle replacement,
                                                         int32_t max_count, StringHandle result,
                                                         int32_t *count, ErrorCluster *error) {
  replaced_text out(&result, count, replacement, max_count);
  every_match(call, out, error);
}

}  // namespace

// Each entry point is flattened into one frame: the call's arguments fold
// into the preparation, the loop and the output.
extern "C" {

__attribute__((flatten)) ZORVAT_API void ZORVAT_CALL
zorvat_replace(zorvat_handle handle, StringHandle subject, int32_t start_offset, int32_t options,
               StringHandle replacement, int32_t max_count, StringHandle result,
               int32_t *replaced_count, ErrorCluster *error) {
  match_replace(one_word("zorvat_replace", match_engine::backtracking, handle, subject,
                         start_offset, options),
                replacement, max_count, result, replaced_count, error);
}

__attribute__((flatten)) ZORVAT_API void ZORVAT_CALL
zorvat_replace2(zorvat_handle handle, StringHandle subject, int32_t start_offset, int32_t flags,
                int32_t options, StringHandle replacement, int32_t max_count, StringHandle result,
                int32_t *replaced_count, ErrorCluster *error) {
  match_replace(two_words("zorvat_replace2", match_engine::backtracking, handle, subject,
                          start_offset, flags, options),
                replacement, max_count, result, replaced_count, error);
}

}  // extern "C"
