// zorvat_replace, zorvat_replace2: the subject with its matches replaced.
#include <cstring>

#include "engine/pcre.h"
#include "handles/record.h"
#include "labview/outputs.h"
#include "labview/report.h"
#include "match/all_matches.h"
#include "match/preparation.h"
#include "match/replacement.h"

namespace {

struct replace_outputs {
  StringHandle result;
  int32_t *count;
};

void set_replaced_count(replace_outputs *out, int32_t count) {
  if (out->count != nullptr) *out->count = count;
}

void clear_replace(void *outputs) {
  auto *out = static_cast<replace_outputs *>(outputs);
  lv_empty(out->result);
  set_replaced_count(out, 0);
}

// No match leaves the subject as it is, and that is the result; any other
// failure empties it.
void replace_engine_failed(void *outputs, const engine_failure &failure) {
  auto *out = static_cast<replace_outputs *>(outputs);
  set_replaced_count(out, 0);
  if (failure.result != PCRE_ERROR_NOMATCH) {
    lv_empty(out->result);
    return;
  }
  int32_t rc = lv_put_bytes(&out->result, failure.subject.bytes, failure.subject.length);
  if (rc != 0) {
    lv_empty(out->result);
    report_code(rc, failure.name, failure.cluster);
  }
}

const output_actions kReplaceActions{clear_replace, clear_replace, replace_engine_failed};

constexpr int32_t kDirectCopyBytes = 64;

__attribute__((noinline)) void move_block(const uint8_t *bytes, uint8_t *to, int32_t count) {
  lv_move_block(bytes, to, count);
}

// A replacement is mostly short pieces, and a call into LabVIEW for each
// would cost more than their bytes: those are stored here, longer runs go
// through MoveBlock.
inline void copy(const uint8_t *bytes, uint8_t *to, int32_t count) {
  if (count < kDirectCopyBytes)
    std::memcpy(to, bytes, static_cast<size_t>(count));
  else
    move_block(bytes, to, count);
}

// The result, written straight into the output string as the loop goes:
// the block grows geometrically, and is resized to the final length once
// at the end.
class result_text {
 public:
  result_text(StringHandle *result, lv_view subject)
      : result_(result), subject_(subject), capacity_(lv_count(*result)) {}

  int32_t length() const { return length_; }

  // Appends `count` bytes; 0 or the code that ends the call.
  int32_t put(const uint8_t *bytes, int32_t count) {
    if (count > capacity_ - length_) {
      int32_t rc = grow(count);
      if (rc != 0) return rc;
    }
    if (*result_ != nullptr && count > 0) copy(bytes, lv_data(*result_) + length_, count);
    length_ += count;
    return 0;
  }

  int32_t finish() {
    if (*result_ == nullptr) return 0;
    int32_t rc = lv_resize(kLvTypeUInt8, result_, length_);
    if (rc == 0) lv_set_count(*result_, length_);
    return rc;
  }

 private:
  // Room for `more` bytes after those written.
  int32_t grow(int32_t more) {
    int64_t needed = int64_t{length_} + more;
    if (needed > INT32_MAX) return kLvMemoryFull;
    if (*result_ == nullptr) {
      // Nothing is written, so there is no block; only the length counts.
      capacity_ = INT32_MAX;
      return 0;
    }
    // A result rarely ends much shorter than its subject: that is the first
    // size asked for.
    int64_t wanted = int64_t{capacity_} * 2;
    if (wanted < subject_.length) wanted = subject_.length;
    if (wanted < needed) wanted = needed;
    if (wanted > INT32_MAX) wanted = INT32_MAX;
    int32_t rc = lv_resize(kLvTypeUInt8, result_, static_cast<int32_t>(wanted));
    if (rc == 0) capacity_ = static_cast<int32_t>(wanted);
    return rc;
  }

  StringHandle *result_;
  lv_view subject_;
  int32_t capacity_;
  int32_t length_ = 0;
};

void match_replace(const match_request &request, StringHandle replacement, int32_t max_count,
                   StringHandle result, int32_t *count, ErrorCluster *error) {
  replace_outputs out{result, count};
  match_outcome m = prepare_match(request, kReplaceActions, &out, error);
  if (m.record() == nullptr) return;
  if (match_loop::refuses(request.options)) {
    end_with_engine_result(&m, PCRE_ERROR_BADOPTION, request, kReplaceActions, &out, error);
    return;
  }
  lv_view text = lv_view_of(replacement);
  if (text.length < 0) {
    m.record()->matched = 0;
    clear_replace(&out);
    report(code_id::bad_string, request.name, error);
    return;
  }
  plan_result plan = plan_replacement(m.record(), text);
  if (plan.status != plan_status::ok) {
    m.record()->matched = 0;
    clear_replace(&out);
    if (plan.status == plan_status::invalid)
      report_at_offset(code_id::bad_replacement, request.name, plan.fault_offset, error);
    else
      report(code_id::memory_full, request.name, error);
    return;
  }
  if (!run_prepared(&m, request, kReplaceActions, &out, error)) return;

  lv_view subject = m.subject;
  replacement_writer writer(m.record(), plan.plan_ints, text, subject);
  result_text built(&out.result, subject);
  match_loop loop(m, request);
  int32_t copied_to = 0;  // the subject is in the result up to here
  int32_t replaced = 0;
  for (;;) {
    code_id fault;
    if (loop.faulty(&fault)) {
      clear_replace(&out);
      report(fault, request.name, error);
      return;
    }
    const int32_t *pairs = loop.pairs();
    int32_t rc = built.put(subject.bytes + copied_to, pairs[0] - copied_to);
    if (rc == 0)
      rc = writer.write(pairs, loop.result(),
                        [&built](const uint8_t *bytes, int32_t n) { return built.put(bytes, n); });
    if (rc != 0) {
      clear_replace(&out);
      report_code(rc, request.name, error);
      return;
    }
    copied_to = pairs[1];
    replaced++;
    if (replaced == max_count) break;
    int32_t next = loop.next();
    if (next == PCRE_ERROR_NOMATCH) break;
    if (next <= 0) {
      end_with_engine_result(&m, next, request, kReplaceActions, &out, error);
      return;
    }
  }
  int32_t rc = built.put(subject.bytes + copied_to, subject.length - copied_to);
  if (rc == 0) rc = built.finish();
  if (rc != 0) {
    clear_replace(&out);
    report_code(rc, request.name, error);
    return;
  }
  set_replaced_count(&out, replaced);
}

}  // namespace

extern "C" {

ZORVAT_API void ZORVAT_CALL zorvat_replace(zorvat_handle handle, StringHandle subject,
                                           int32_t start_offset, int32_t options,
                                           StringHandle replacement, int32_t max_count,
                                           StringHandle result, int32_t *replaced_count,
                                           ErrorCluster *error) {
  match_replace(for_all_matches(one_word("zorvat_replace", match_engine::backtracking, handle,
                                         subject, start_offset, options),
                                true),
                replacement, max_count, result, replaced_count, error);
}

ZORVAT_API void ZORVAT_CALL zorvat_replace2(zorvat_handle handle, StringHandle subject,
                                            int32_t start_offset, int32_t flags, int32_t options,
                                            StringHandle replacement, int32_t max_count,
                                            StringHandle result, int32_t *replaced_count,
                                            ErrorCluster *error) {
  match_replace(for_all_matches(two_words("zorvat_replace2", match_engine::backtracking, handle,
                                          subject, start_offset, flags, options),
                                true),
                replacement, max_count, result, replaced_count, error);
}

}  // extern "C"
