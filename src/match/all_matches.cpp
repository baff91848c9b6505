#include "match/all_matches.h"

#include <utility>

#include "engine/pcre.h"
#include "engine/stack_guard.h"
#include "handles/record.h"

namespace {

// The newline convention a match runs with: the call's newline option, else
// the pattern's (given at compile or by a leading (*CRLF) and the like, both
// of which PCRE_INFO_OPTIONS reports), else the one PCRE was built with.
// pcre_exec decides in the same order.
bool newline_includes_crlf(unsigned long pattern_options, int32_t match_options) {
  constexpr unsigned long kNewlineBits = PCRE_NEWLINE_CR | PCRE_NEWLINE_LF | PCRE_NEWLINE_CRLF |
                                         PCRE_NEWLINE_ANY | PCRE_NEWLINE_ANYCRLF;
  unsigned long newline = static_cast<unsigned long>(match_options) & kNewlineBits;
  if (newline == 0) newline = pattern_options & kNewlineBits;
  if (newline == 0) {
    int built = 0;
    pcre_config(PCRE_CONFIG_NEWLINE, &built);
    // pcre_config's values: 13 CR, 10 LF, 3338 CR LF, -1 ANY, -2 ANYCRLF.
    return built == 3338 || built == -1 || built == -2;
  }
  return newline == PCRE_NEWLINE_CRLF || newline == PCRE_NEWLINE_ANY ||
         newline == PCRE_NEWLINE_ANYCRLF;
}

bool continuation_byte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

match_loop::match_loop(const match_outcome &first, const match_request &request)
    : record_(first.record()),
      bytes_(reinterpret_cast<const char *>(first.subject.bytes)),
      length_(first.subject.length),
      options_(pcre_safe_options(request.options)),
      search_start_(request.start_offset),
      result_(first.result) {
  unsigned long pattern_options = 0;
  pcre_fullinfo(record_->code, nullptr, PCRE_INFO_OPTIONS, &pattern_options);
  utf8_ = (pattern_options & PCRE_UTF8) != 0;
  crlf_advance_ = newline_includes_crlf(pattern_options, request.options);
}

const int32_t *match_loop::pairs() const { return record_->ovector; }

bool match_loop::faulty(code_id *fault) const {
  const int32_t *pair = record_->ovector;
  if (pair[1] < pair[0]) {
    *fault = code_id::reversed;
    return true;
  }
  if (pair[0] < search_start_) {
    *fault = code_id::early_start;
    return true;
  }
  return false;
}

int32_t match_loop::one_character_on(int32_t at) const {
  // `at` is below the subject's length: an empty match at its end ends the
  // loop before anything moves on.
  if (crlf_advance_ && at + 1 < length_ && bytes_[at] == '\r' && bytes_[at + 1] == '\n')
    return at + 2;
  int32_t next = at + 1;
  if (utf8_)
    while (next < length_ && continuation_byte(bytes_[next])) next++;
  return next;
}

int32_t match_loop::search(int32_t start, int32_t options) {
  // The first search checked the whole subject as UTF-8, so the later ones
  // may skip the check, which otherwise reads the whole subject again for
  // every match. Not at an offset inside a character (a match ending after
  // \C can leave one): PCRE must see it, and report it.
  if (utf8_ && (start >= length_ || !continuation_byte(bytes_[start])))
    options |= PCRE_NO_UTF8_CHECK;
  int32_t result = pcre_exec(record_->code, stack_limit_extra(&record_->run_extra), bytes_, length_,
                             start, options, record_->spare_ovector, 3 * record_->spare_slots);
  if (result > 0) {
    // The match becomes the record's latest; the old ovector takes the
    // next search.
    std::swap(record_->ovector, record_->spare_ovector);
    search_start_ = start;
    result_ = result;
  }
  return result;
}

int32_t match_loop::next() {
  int32_t start = record_->ovector[1];
  if (record_->ovector[0] != start) return search(start, options_);
  if (start == length_) return PCRE_ERROR_NOMATCH;
  // After an empty match: a non-empty one at the same place, or else the
  // search goes on one character further.
  int32_t result = search(start, options_ | PCRE_NOTEMPTY_ATSTART | PCRE_ANCHORED);
  if (result != PCRE_ERROR_NOMATCH) return result;
  return search(one_character_on(start), options_);
}
