// zorvat_regex_string: compile a pattern string, match it once and split the
// subject around one capture, without a handle. Everything it allocates is
// its own and released before it returns.
#include "captures/bounds.h"
#include "engine/heap.h"
#include "engine/pcre.h"
#include "engine/stack_guard.h"
#include "labview/manager.h"
#include "labview/outputs.h"
#include "labview/report.h"
#include "labview/text.h"

namespace {

constexpr const char *kName = "zorvat_regex_string";
constexpr int32_t kDetailBufferBytes = 64;
constexpr int32_t kNoOffset = -1;
constexpr int32_t kNoMatch = -1;

struct one_shot_outputs {
  StringHandle before;
  StringHandle match;
  StringHandle after;
  int32_t *capture_start;
  int32_t *capture_end;
};

void no_offsets(const one_shot_outputs &out) {
  *out.capture_start = kNoOffset;
  *out.capture_end = kNoOffset;
}

// A detail that cannot be formatted for lack of memory leaves the bare code.
void report_compile_error(const char *message, int32_t offset, ErrorCluster *cluster) {
  auto *detail = static_cast<char *>(heap_alloc(kDetailBufferBytes));
  if (detail == nullptr) {
    report_code(ZORVAT_ERR_COMPILE, kName, cluster);
    return;
  }
  lv_format_offset(detail, offset);
  report_detail(1, ZORVAT_ERR_COMPILE, kName, message, detail, cluster);
  heap_free(detail);
}

enum class before_on_failure { keep, empty };

// The whole subject back in before, match and after emptied; a before that
// cannot take it ends the outputs there, reported.
void no_match_outputs(one_shot_outputs *out, lv_view subject, before_on_failure failure,
                      ErrorCluster *cluster) {
  int32_t rc = lv_put_bytes(&out->before, subject.bytes, subject.length);
  if (rc != 0) {
    if (failure == before_on_failure::empty) lv_empty(out->before);
    report_code(rc, kName, cluster);
    return;
  }
  lv_shrink(kLvTypeUInt8, &out->match);
  lv_shrink(kLvTypeUInt8, &out->after);
}

// Before, match and after, each finished before the next is begun: a refused
// resize leaves the ones done with their new text and the rest as they were.
void split_outputs_at(one_shot_outputs *out, lv_view subject, capture_span span,
                      ErrorCluster *cluster) {
  int32_t rc = lv_put_bytes(&out->before, subject.bytes, span.start);
  if (rc == 0) rc = lv_put_bytes(&out->match, subject.bytes + span.start, span.length());
  if (rc == 0) rc = lv_put_bytes(&out->after, subject.bytes + span.end, subject.length - span.end);
  report_code(rc, kName, cluster);
}

// The checks of the chosen pair carry this function's own codes: an unset
// group is code 42 here, not -65307.
void report_pair_fault(capture_fault fault, ErrorCluster *cluster) {
  if (fault == capture_fault::unset)
    report_message(1, ZORVAT_ERR_UNKNOWN, kName, capture_fault_message(fault), cluster);
  else
    report_capture_fault(fault, kName, cluster);
}

void regex_string(lv_view subject, StringHandle pattern, int32_t match_options,
                  int32_t start_offset, int32_t capture_index, one_shot_outputs out,
                  ErrorCluster *error) {
  if (error->status == 1) {
    no_offsets(out);
    return;
  }
  // No string has a negative count; refused before the pattern is touched
  // and before a failure path would copy the subject back.
  if (subject.length < 0) {
    no_offsets(out);
    report_code(kLvArgError, kName, error);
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
    report_compile_error(message, offset, error);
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
    report_message(0, ZORVAT_ERR_CAPTURE, kName, "wrong capture index", error);
    no_match_outputs(&out, subject, before_on_failure::empty, error);
    return;
  }

  size_t bytes = 0;
  int32_t *ovector = nullptr;
  if (heap_checked_size(captures + 1, 3 * sizeof(int32_t), &bytes))
    ovector = static_cast<int32_t *>(heap_alloc(bytes));
  if (ovector == nullptr) {
    pcre_free(code);
    no_offsets(out);
    report_code(ZORVAT_ERR_MEMORY_FULL, kName, error);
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
    if (result == kNoMatch) no_match_outputs(&out, subject, before_on_failure::keep, error);
    return;
  }

  capture_span span{ovector[2 * capture_index], ovector[2 * capture_index + 1]};
  heap_free(ovector);
  *out.capture_start = span.start;
  *out.capture_end = span.end;
  capture_fault fault = check_pair(span.start, span.end, subject.length);
  if (fault != capture_fault::none) {
    report_pair_fault(fault, error);
    no_match_outputs(&out, subject, before_on_failure::keep, error);
    return;
  }
  split_outputs_at(&out, subject, span, error);
}

}  // namespace

extern "C" ZORVAT_API void ZORVAT_CALL zorvat_regex_string(
    StringHandle subject, StringHandle pattern, const uint8_t *not_empty, StringHandle before,
    StringHandle match, StringHandle after, int32_t start_offset, int32_t capture_index,
    int32_t *capture_start, int32_t *capture_end, ErrorCluster *error) {
  int32_t match_options = (not_empty != nullptr && *not_empty == 1) ? PCRE_NOTEMPTY : 0;
  regex_string(lv_view_of(subject), pattern, match_options, start_offset, capture_index,
               one_shot_outputs{before, match, after, capture_start, capture_end}, error);
}
