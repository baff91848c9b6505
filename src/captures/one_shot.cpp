// zorvat_regex_string: compile a pattern string, match it once and split the
// subject around one capture, without a handle. Everything it allocates is
// its own and released before it returns.
#include "captures/bounds.h"
#include "captures/cut.h"
#include "engine/heap.h"
#include "engine/pcre.h"
#include "engine/stack_guard.h"
#include "labview/manager.h"
#include "labview/outputs.h"
#include "labview/report.h"
#include "labview/text.h"

namespace {

constexpr const char *kName = "zorvat_regex_string";
constexpr int32_t kNoOffset = -1;

struct one_shot_outputs {
  three_way<StringHandle> strings;  // before, match, after
  int32_t *capture_start;
  int32_t *capture_end;
};

void no_offsets(const one_shot_outputs &out) {
  *out.capture_start = kNoOffset;
  *out.capture_end = kNoOffset;
}

// The whole subject back in before, match and after shrunk, as after no
// match; a before that cannot take it is reported and left as it came.
void hand_back_subject(one_shot_outputs *out, lv_view subject, ErrorCluster *cluster) {
  report_code(give_back_subject(&out->strings, subject), kName, cluster);
}

// The checks of the chosen pair carry this function's own codes: an unset
// group is code 42 here, not -65307.
void report_pair_fault(capture_fault fault, ErrorCluster *cluster) {
  if (fault == capture_fault::unset)
    report(code_id::one_shot_unset, kName, cluster);
  else
    report_capture_fault(fault, kName, cluster);
}

void regex_string(lv_view subject, StringHandle pattern, int32_t match_options,
                  int32_t start_offset, int32_t capture_index, one_shot_outputs out,
                  ErrorCluster *error) {
  if (error->status == kStatusError) {
    no_offsets(out);
    return;
  }
  // No string has a negative count; refused before the pattern is touched
  // and before a failure path would copy the subject back.
  if (subject.length < 0) {
    no_offsets(out);
    report(code_id::bad_string, kName, error);
    return;
  }
  const char *text = nullptr;
  int32_t rc = lv_terminate(&pattern, &text);
  if (rc != 0) {
    no_offsets(out);
    report_code(rc, kName, error);
    return;
  }

  const char *message = nullptr;
  int offset = 0;
  pcre *code = pcre_compile2(text, 0, nullptr, &message, &offset, nullptr);
  if (code == nullptr) {
    no_offsets(out);
    // Without room for the detail the one-shot reports its bare name.
    if (!report_compile_error(kName, message, offset, error)) {
      const code_entry &row = code_entry_of(code_id::compile_failed);
      report_detail(row.status, row.code, kName, nullptr, nullptr, error);
    }
    return;
  }

  int captures = 0;
  rc = pcre_fullinfo(code, nullptr, PCRE_INFO_CAPTURECOUNT, &captures);
  if (rc != 0) {
    no_offsets(out);
    pcre_free(code);
    report_engine_result(rc, kName, error);
    return;
  }

  if (capture_index < 0 || capture_index > captures) {
    pcre_free(code);
    no_offsets(out);
    report(code_id::one_shot_bad_index, kName, error);
    // As after no match, but a before that cannot take the subject is
    // emptied here.
    rc = give_back_subject(&out.strings, subject);
    if (rc != 0) lv_empty(out.strings.before);
    report_code(rc, kName, error);
    return;
  }

  size_t bytes = 0;
  int32_t *ovector = nullptr;
  if (heap_checked_size(captures + 1, 3 * sizeof(int32_t), &bytes))
    ovector = static_cast<int32_t *>(heap_alloc(bytes));
  if (ovector == nullptr) {
    pcre_free(code);
    no_offsets(out);
    report(code_id::memory_full, kName, error);
    return;
  }

  pcre_extra local;
  int32_t result = pcre_exec(code, stack_safe_extra(nullptr, &local),
                             reinterpret_cast<const char *>(subject.bytes), subject.length,
                             start_offset, match_options, ovector, 3 * (captures + 1));
  pcre_free(code);
  if (result < 0) {
    heap_free(ovector);
    no_offsets(out);
    report_engine_result(result, kName, error);
    // Only a plain no match hands the subject back; other failures leave the
    // strings as they came.
    if (result == PCRE_ERROR_NOMATCH) hand_back_subject(&out, subject, error);
    return;
  }

  capture_span span{ovector[2 * capture_index], ovector[2 * capture_index + 1]};
  heap_free(ovector);
  *out.capture_start = span.start;
  *out.capture_end = span.end;
  capture_fault fault = check_pair(span.start, span.end, subject.length);
  if (fault != capture_fault::none) {
    report_pair_fault(fault, error);
    hand_back_subject(&out, subject, error);
    return;
  }
  // Unlike the handle's split, the outputs finished before a refused resize
  // stay: each is completed before the next begins.
  report_code(put_split(&out.strings, subject, span), kName, error);
}

}  // namespace

extern "C" ZORVAT_API void ZORVAT_CALL zorvat_regex_string(
    StringHandle subject, StringHandle pattern, const uint8_t *not_empty, StringHandle before,
    StringHandle match, StringHandle after, int32_t start_offset, int32_t capture_index,
    int32_t *capture_start, int32_t *capture_end, ErrorCluster *error) {
  int32_t match_options = (not_empty != nullptr && *not_empty == 1) ? PCRE_NOTEMPTY : 0;
  regex_string(lv_view_of(subject), pattern, match_options, start_offset, capture_index,
               one_shot_outputs{{before, match, after}, capture_start, capture_end}, error);
}
