#include "match/all_matches.h"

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
