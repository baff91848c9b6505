// PCRE's POSIX functions as the library exports them. PCRE's pcreposix.h and
// the C library's <regex.h>, which GoogleTest includes, declare the same names
// with other layouts and values, so only pcre_posix.cpp sees PCRE's header;
// tests get this facade and PCRE's flag and error values from it.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace pcre_posix {

extern const int kIcase, kNewline, kNotbol, kNoteol, kDotall, kNosub, kUtf8, kUngreedy, kStartend;
extern const int kBadbr, kBadrpt, kEbrack, kEparen, kEspace, kNomatch;

// Start and end offsets of one slot; -1, -1 for a group that took no part.
using span = std::pair<int, int>;

// One regcomp; regfree when it goes out of scope, if it compiled.
class regex {
 public:
  regex(const std::string &pattern, int cflags);
  ~regex();
  regex(const regex &) = delete;
  regex &operator=(const regex &) = delete;

  int compiled() const { return compiled_; }
  size_t subexpressions() const;
  // regexec with `slots` slots, each preset to {-7, -7}: what it left there.
  int exec(const std::string &subject, size_t slots, int eflags, std::vector<span> *spans) const;
  // The same over subject[start, end) with REG_STARTEND: slot 0 carries the
  // range in.
  int exec_range(const std::string &subject, int start, int end, size_t slots, int eflags,
                 std::vector<span> *spans) const;
  // The record's error offset: meaningful after a failed compile only.
  size_t error_offset() const;
  // regerror for `code` with this record, into a buffer of `size` bytes.
  std::string error_text(int code, size_t size, size_t *needed) const;

 private:
  void *record_;
  int compiled_;
};

// regerror without a record.
std::string error_text(int code, size_t size, size_t *needed);

}  // namespace pcre_posix
