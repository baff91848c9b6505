#include "pcre_posix.h"

#include <pcreposix.h>

namespace pcre_posix {

const int kIcase = REG_ICASE, kNewline = REG_NEWLINE, kNotbol = REG_NOTBOL, kNoteol = REG_NOTEOL,
          kDotall = REG_DOTALL, kNosub = REG_NOSUB, kUtf8 = REG_UTF8, kUngreedy = REG_UNGREEDY,
          kStartend = REG_STARTEND;
const int kBadbr = REG_BADBR, kBadrpt = REG_BADRPT, kEbrack = REG_EBRACK, kEparen = REG_EPAREN,
          kEspace = REG_ESPACE, kNomatch = REG_NOMATCH;

namespace {

std::string call_regerror(int code, const regex_t *record, size_t size, size_t *needed) {
  std::vector<char> buffer(size + 1, '#');
  *needed = regerror(code, record, size == 0 ? nullptr : buffer.data(), size);
  if (size == 0) return std::string();
  return std::string(buffer.data());
}

}  // namespace

regex::regex(const std::string &pattern, int cflags) : record_(new regex_t()) {
  compiled_ = regcomp(static_cast<regex_t *>(record_), pattern.c_str(), cflags);
}

regex::~regex() {
  auto *record = static_cast<regex_t *>(record_);
  if (compiled_ == 0) regfree(record);
  delete record;
}

size_t regex::subexpressions() const { return static_cast<const regex_t *>(record_)->re_nsub; }

int regex::exec(const std::string &subject, size_t slots, int eflags,
                std::vector<span> *spans) const {
  std::vector<regmatch_t> match(slots, regmatch_t{-7, -7});
  int rc = regexec(static_cast<const regex_t *>(record_), subject.c_str(), slots,
                   slots == 0 ? nullptr : match.data(), eflags);
  spans->clear();
  for (const regmatch_t &m : match) spans->emplace_back(m.rm_so, m.rm_eo);
  return rc;
}

int regex::exec_range(const std::string &subject, int start, int end, size_t slots, int eflags,
                      std::vector<span> *spans) const {
  std::vector<regmatch_t> match(slots < 1 ? 1 : slots, regmatch_t{-7, -7});
  match[0].rm_so = start;
  match[0].rm_eo = end;
  int rc = regexec(static_cast<const regex_t *>(record_), subject.c_str(), slots, match.data(),
                   eflags | REG_STARTEND);
  spans->clear();
  for (const regmatch_t &m : match) spans->emplace_back(m.rm_so, m.rm_eo);
  return rc;
}

size_t regex::error_offset() const { return static_cast<const regex_t *>(record_)->re_erroffset; }

std::string regex::error_text(int code, size_t size, size_t *needed) const {
  return call_regerror(code, static_cast<const regex_t *>(record_), size, needed);
}

std::string error_text(int code, size_t size, size_t *needed) {
  return call_regerror(code, nullptr, size, needed);
}

}  // namespace pcre_posix
