#include "match/every_match.h"

#include <climits>

#include "engine/pcre.h"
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

bool continues_character(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

int32_t one_character_on(const subject_shape &subject, int32_t at) {
  if (subject.crlf_advance && at + 1 < subject.length && subject.bytes[at] == '\r' &&
      subject.bytes[at + 1] == '\n')
    return at + 2;
  int32_t next = at + 1;
  if (subject.utf8)
    while (next < subject.length && continues_character(subject.bytes[next])) next++;
  return next;
}

match_cursor::match_cursor(const match_outcome &first, const match_call &call)
    : record_(first.record()),
      subject_{reinterpret_cast<const char *>(first.subject.bytes), first.subject.length, false,
               false},
      options_(pcre_safe_options(call.options)),
      search_start_(call.start_offset),
      result_(first.result),
      extra_(record_->scratch.run_extra),
      budget_{ULLONG_MAX, LLONG_MAX} {
  extra_.flags |= kPcreExtraSearchBudget;
  extra_.executable_jit = &budget_;
  unsigned long pattern_options = 0;
  pcre_fullinfo(record_->pattern.code, nullptr, PCRE_INFO_OPTIONS, &pattern_options);
  subject_.utf8 = (pattern_options & PCRE_UTF8) != 0;
  subject_.crlf_advance = newline_includes_crlf(pattern_options, call.options);
}
