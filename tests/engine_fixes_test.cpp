// The faults of PCRE 8.39 that its later releases mended and that our own
// patches carry (tools/patches/, one file per fix, named by the release and
// the number of its ChangeLog entry): one row per patch, through the
// library's exported functions wherever a diagram reaches the fault, through
// PCRE's exported functions where only a C caller does. The out-of-bounds
// reads are also run over subjects that lie against a page that faults, so
// that they show in every build, not only where PCRE is built with a
// sanitizer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "engine/pcre.h"
#include "guarded.h"
#include "heap_hooks.h"
#include "lv.h"
#include "pcre_posix.h"

namespace {

enum class engine { backtracking, dfa };

const char *name_of(engine e) { return e == engine::dfa ? "dfa" : "backtracking"; }

// What a diagram sees after a match: the code in the cluster and the offsets.
struct outcome {
  int32_t code;
  std::vector<int32_t> starts, ends;
  bool operator==(const outcome &o) const {
    return code == o.code && starts == o.starts && ends == o.ends;
  }
};

std::ostream &operator<<(std::ostream &out, const std::vector<int32_t> &v) {
  out << "{";
  for (size_t i = 0; i < v.size(); i++) out << (i ? ", " : "") << v[i];
  return out << "}";
}

std::ostream &operator<<(std::ostream &out, const outcome &o) {
  return out << "{code " << o.code << ", starts " << o.starts << ", ends " << o.ends << "}";
}

outcome run_match(zorvat_handle handle, engine e, const std::string &subject, int32_t options) {
  lv::string text(subject);
  lv::int32s starts, ends;
  lv::cluster error;
  if (e == engine::dfa)
    zorvat_dfa_exec2(handle, text, 0, 0, options, 0, 0, starts, ends, error.get());
  else
    zorvat_exec2(handle, text, 0, 0, options, starts, ends, error.get());
  return {error.code(), starts.values(), ends.values()};
}

constexpr int32_t kNoMatch = ZORVAT_WARN_NO_MATCH;
constexpr int32_t kPartial = ZORVAT_WARN_PARTIAL;

const std::string kOmegaEll = "\xce\x8f\xc5\x80";  // U+038F U+0140: two bytes each
const char *const kWideNegated = "[^\\x{100}-\\x{ffff}]*[\\x80-\\xff]";
const std::string kThreeU99 = "\xc2\x99\xc2\x99\xc2\x99";

std::string named_groups(int count) {
  std::string pattern;
  for (int i = 0; i < count; i++) pattern += "(?<n" + std::to_string(i) + ">x)";
  return pattern;
}

// ---- through the library ---------------------------------------------------------

// Every fix a diagram can reach. The fixes only a C caller reaches have their
// tests below: 8.41-13, 8.42-09 and 8.44-05 (the POSIX functions), 8.45-04
// (the mark). A row whose expected code is ZORVAT_ERR_COMPILE expects the
// compile to fail; every row checks that the heap holds nothing afterwards.
TEST(PcreFixes, EachFixThroughTheLibrary) {
  struct row {
    const char *patch;
    std::string pattern;
    int32_t compile_options;
    std::string subject;
    int32_t options;
    engine with;
    outcome expected;
  };
  const engine bt = engine::backtracking, dfa = engine::dfa;
  const row rows[] = {
      // Without PCRE_UCP, \D in a class holds every character above 255,
      // a Unicode property beside it or not (U+1D7CF is a digit, Nd).
      {"8.40-06", "[\\D\\P{Nd}]", PCRE_UTF8, "\xf0\x9d\x9f\x8f", 0, bt, {0, {0}, {4}}},
      {"8.40-06", "[\\D\\P{Nd}]", PCRE_UTF8, "\xf0\x9d\x9f\x8f", 0, dfa, {0, {0}, {4}}},
      {"8.40-06", "[\\W\\pL]", PCRE_UTF8, "\xe2\x82\xac", 0, bt, {0, {0}, {3}}},
      // (?(R) tests for recursion even when a group's name starts with R.
      {"8.40-08", "(?<RA>abc)(?(R)xyz)", 0, "abcxyz", 0, bt, {0, {0, 0}, {3, 3}}},
      {"8.40-08", "(?<R>abc)(?(R)xyz)", 0, "abcxyz", 0, bt, {0, {0, 0}, {6, 3}}},
      // A leading lookahead sets neither a first character it does not
      // start with nor a start-of-line rule.
      {"8.40-09", "(?=.*X)X$", 0, " X", 0, bt, {0, {1}, {2}}},
      {"8.40-09", "(?=.*X)X$", 0, " X", 0, dfa, {0, {1}, {2}}},
      {"8.40-09",
       "(?=.*[A-Z])(?=.*[a-z])(?=.*[0-9])(?=.*[,;:])(?=.{8,16})(?!.*[\\s])",
       0,
       "  Fred:099",
       0,
       bt,
       {0, {2}, {2}}},
      {"8.40-09", "(?=.*b)\\pL", 0, "11bb", 0, bt, {0, {2}, {3}}},
      // A comment between a quantifier and its ? or +.
      {"8.41-04", "X+(?#comment)?", 0, ">XXX<", 0, bt, {0, {1}, {2}}},
      {"8.41-04", "X+(?#comment)+Y", 0, "XXY", 0, bt, {0, {0}, {3}}},
      // The DFA matcher and a class repeated a fixed number of times, which
      // the compiler makes possessive.
      {"8.41-08", "(02-)?[0-9]{3}-[0-9]{3}", 0, "02-123-123", 0, dfa, {0, {0}, {10}}},
      {"8.41-08", "(02-)?[0-9]{3}-[0-9]{3}", 0, "02-123-123", 0, bt, {0, {0, 0}, {10, 3}}},
      {"8.41-08", "[a-f]{2,3}+x", 0, "abcx", 0, dfa, {0, {0}, {4}}},
      // A back reference that may be skipped is no first character.
      {"8.42-07", "(?=(a))\\1?b", 0, "ab", 0, bt, {0, {0, 0}, {2, 1}}},
      {"8.42-07", "(?=(a))\\1?b", 0, "aaab", 0, bt, {0, {2, 2}, {4, 3}}},
      // . at the end of the subject under a CR LF newline: a partial match,
      // found without reading past the end (see GuardedSubjects too).
      {"8.42-08", "(*CRLF)xxxx.", 0, "xxxx", PCRE_PARTIAL_HARD, bt, {kPartial, {}, {}}},
      {"8.42-08", "(*CRLF)xxxx.", 0, "xxxx", PCRE_PARTIAL_HARD, dfa, {kPartial, {}, {}}},
      {"8.42-08", "(*CRLF).", 0, "", PCRE_PARTIAL_HARD, bt, {kNoMatch, {}, {}}},
      {"8.42-08", "(*CRLF)x.", 0, "x\r", PCRE_PARTIAL_HARD, bt, {kPartial, {}, {}}},
      // \C then a repeated class in UTF-8: the class's backtracking stops
      // where it began (see GuardedSubjects too).
      {"8.42-10", "\\C[^\\v]*\\x80", PCRE_UTF8, kOmegaEll, 0, bt, {kNoMatch, {}, {}}},
      {"8.42-10", "\\C[^\\d]*\\x80", PCRE_UTF8, kOmegaEll, 0, bt, {kNoMatch, {}, {}}},
      {"8.42-10",
       "\\C[^\\v]+\\x80",
       PCRE_UTF8,
       "[A" + kOmegaEll.substr(0, 2) + "B" + kOmegaEll.substr(2) + "C]",
       0,
       bt,
       {kNoMatch, {}, {}}},
      // The DFA matcher does not take \C in UTF-8 mode at all.
      {"8.42-10", "\\C[^\\v]*\\x80", PCRE_UTF8, kOmegaEll, 0, dfa, {-65319, {}, {}}},
      // A negated class with nothing below 256 is not made possessive before
      // a class of characters below 256 only.
      {"8.43-05", kWideNegated, PCRE_UTF8, kThreeU99, 0, bt, {0, {0}, {6}}},
      {"8.43-05", kWideNegated, PCRE_UTF8, kThreeU99, 0, dfa, {0, {0, 0, 0}, {6, 4, 2}}},
      // A condition with one branch that is anchored does not anchor the
      // pattern: its empty second branch is not.
      {"8.43-06", "(?(?=^))b", 0, "abc", 0, bt, {0, {1}, {2}}},
      {"8.43-06", "(?(1)^())b", 0, "abc", 0, bt, {0, {1}, {2}}},
      {"8.43-06", "(?(?=^))b", 0, "abc", 0, dfa, {0, {1}, {2}}},
      // A subroutine call that may be skipped is no first character.
      {"8.43-08", "(?&xxx)*ABC(?<xxx>XYZ)", 0, "XYZABCXYZ", 0, bt, {0, {0, 6}, {9, 9}}},
      {"8.43-08",
       "(?&word)*  \\. (?<word> \\w+ )",
       PCRE_EXTENDED | PCRE_CASELESS,
       "pokus.hokus",
       0,
       bt,
       {0, {0, 6}, {11, 11}}},
      // 31 groups and a reference to the last: its bit in the back-reference
      // map is the sign bit.
      {"8.44-07",
       "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)(m)(n)(o)(p)(q)(r)(s)(t)(u)(v)(w)(x)(y)(z)"
       "(A)(B)(C)(D)(E)\\31",
       0,
       "abcdefghijklmnopqrstuvwxyzABCDEE",
       0,
       bt,
       {0,
        {0,  0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
         15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30},
        {32, 1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
         16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}}},
      // A compile error after more than 20 named groups (see the next tests).
      {"8.45-02", named_groups(21) + "[z-a]", 0, "", 0, bt, {ZORVAT_ERR_COMPILE, {}, {}}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(std::string(r.patch) + " " + r.pattern + " " + name_of(r.with));
    heap_hooks::scope heap;
    {
      lv::string source(r.pattern);
      lv::cluster error;
      zorvat_handle handle = 0;
      zorvat_create2(&handle, source, 0, r.compile_options, error.get());
      if (r.expected.code == ZORVAT_ERR_COMPILE) {
        EXPECT_EQ(error.code(), ZORVAT_ERR_COMPILE) << error.source();
        EXPECT_EQ(handle, 0u);
      } else {
        EXPECT_TRUE(error.clean()) << error.source();
        if (handle != 0) {
          EXPECT_EQ(run_match(handle, r.with, r.subject, r.options), r.expected);
        }
        zorvat_close(handle, error.get());
      }
    }
    EXPECT_EQ(heap.live(), 0) << "what the compile and the match took is given back";
  }
}

// More named groups than the compiler's list holds on the stack move the list
// to the heap; a compile error after that gave the moved list back only on the
// way to a successful compile.
TEST(PcreFixes, CompileErrorAfterManyNamedGroupsFreesTheList) {
  struct row {
    int groups;
    const char *tail;
  };
  const row rows[] = {
      {21, "[z-a]"}, {40, "[z-a]"}, {21, "(?<n0>x)"}, {21, "a{2,1}"}, {20, "[z-a]"}};
  for (const row &r : rows) {
    SCOPED_TRACE(std::to_string(r.groups) + " groups, then " + r.tail);
    heap_hooks::scope heap;
    {
      lv::string source(named_groups(r.groups) + r.tail);
      lv::cluster error;
      zorvat_handle handle = 0;
      zorvat_create2(&handle, source, 0, 0, error.get());
      EXPECT_EQ(error.code(), ZORVAT_ERR_COMPILE) << error.source();
      EXPECT_EQ(handle, 0u);
    }
    EXPECT_EQ(heap.live(), 0);
  }
}

// Every allocation of such a compile, failed in turn, gives back all the
// others, the moved list's included; past the last one the compile fails on
// the pattern.
TEST(PcreFixes, ExhaustedHeapDuringTheNamedGroupListLeaksNothing) {
  const std::string pattern = named_groups(45) + "[z-a]";
  int64_t allocations = 0;
  {
    heap_hooks::scope heap;
    lv::string source(pattern);
    lv::cluster error;
    zorvat_handle handle = 0;
    int64_t before = heap.allocations();
    zorvat_create2(&handle, source, 0, 0, error.get());
    allocations = heap.allocations() - before;
    ASSERT_EQ(error.code(), ZORVAT_ERR_COMPILE);
    ASSERT_NE(error.source().find("range out of order"), std::string::npos) << error.source();
  }
  // The record, then the list moved for 40 names and again for 80: three at least.
  ASSERT_GE(allocations, 3);
  for (int64_t k = 1; k <= allocations + 1; k++) {
    SCOPED_TRACE(k);
    heap_hooks::scope heap;
    {
      lv::string source(pattern);
      lv::cluster error;
      zorvat_handle handle = 0;
      heap.fail_at(k);
      zorvat_create2(&handle, source, 0, 0, error.get());
      EXPECT_EQ(error.status(), 1);
      EXPECT_EQ(handle, 0u);
      if (k > allocations) {
        EXPECT_NE(error.source().find("range out of order"), std::string::npos) << error.source();
      }
    }
    EXPECT_EQ(heap.live(), 0);
  }
}

// ---- through PCRE's exported functions -----------------------------------------------

// A (*MARK) inside a possessively repeated group is the match's mark.
TEST(PcreFixes, MarkInsidePossessiveRepeat) {
  struct row {
    const char *patch;
    const char *pattern;
    const char *subject;
    const char *mark;
  };
  const row rows[] = {
      {"8.45-04", "(?:A(*:X))*+", "A", "X"},
      {"8.45-04", "(?:A(*:X))++", "AA", "X"},
      {"8.45-04", "(?:A(*:X))*", "A", "X"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.pattern);
    heap_hooks::scope heap;
    const char *message = nullptr;
    int offset = 0;
    pcre *re = pcre_compile(r.pattern, 0, &message, &offset, nullptr);
    ASSERT_NE(re, nullptr) << message;
    unsigned char *mark = nullptr;
    pcre_extra extra{};
    extra.flags = PCRE_EXTRA_MARK;
    extra.mark = &mark;
    int ovector[30];
    EXPECT_GE(pcre_exec(re, &extra, r.subject, static_cast<int>(std::string(r.subject).size()), 0,
                        0, ovector, 30),
              1);
    ASSERT_NE(mark, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char *>(mark), r.mark);
    pcre_free(re);
    EXPECT_EQ(heap.live(), 0);
  }
}

// The POSIX functions over part of a subject (REG_STARTEND): offsets count
// from the start of the string, and a group that took no part stays unset.
TEST(PcreFixes, PosixRangeOffsetsCountFromTheString) {
  using namespace pcre_posix;
  struct row {
    const char *patch;
    const char *pattern;
    const char *subject;
    int start, end;
    size_t slots;
    int rc;
    std::vector<span> spans;
  };
  const row rows[] = {
      {"8.41-13", "b+", "abbbc", 1, 5, 1, 0, {{1, 4}}},
      {"8.41-13", "(b)(c)", "abbbc", 2, 5, 3, 0, {{3, 5}, {3, 4}, {4, 5}}},
      {"8.41-13", "b+", "abbbc", 0, 5, 1, 0, {{1, 4}}},
      {"8.42-09", "(a)|(b)", "xxb", 2, 3, 4, 0, {{2, 3}, {-1, -1}, {2, 3}, {-1, -1}}},
      {"8.42-09", "(a)?(b)", "xxb", 1, 3, 3, 0, {{2, 3}, {-1, -1}, {2, 3}}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(std::string(r.patch) + " " + r.pattern);
    heap_hooks::scope heap;
    {
      regex re(r.pattern, 0);
      ASSERT_EQ(re.compiled(), 0);
      std::vector<span> spans;
      EXPECT_EQ(re.exec_range(r.subject, r.start, r.end, r.slots, 0, &spans), r.rc);
      EXPECT_EQ(spans, r.spans);
    }
    EXPECT_EQ(heap.live(), 0);
  }
}

// regexec only reads the record regcomp filled: two threads may match with
// one record. A successful compile leaves the error offset "none" itself.
TEST(PcreFixes, PosixCompileSetsTheErrorOffset) {
  using namespace pcre_posix;
  regex re("(a)b", 0);  // 8.44-05
  ASSERT_EQ(re.compiled(), 0);
  EXPECT_EQ(re.error_offset(), static_cast<size_t>(-1));
}

// ---- the out-of-bounds reads, against a faulting page -------------------------------------

int raw_match(engine e, const char *pattern, const guarded::buffer &subject, int options,
              int *ovector, int slots) {
  const char *message = nullptr;
  int offset = 0;
  pcre *re = pcre_compile(pattern, 0, &message, &offset, nullptr);
  EXPECT_NE(re, nullptr) << message;
  if (re == nullptr) return 0;
  int rc;
  if (e == engine::dfa) {
    int workspace[100];
    rc = pcre_dfa_exec(re, nullptr, subject.data(), subject.size(), 0, options, ovector, slots,
                       workspace, 100);
  } else {
    rc = pcre_exec(re, nullptr, subject.data(), subject.size(), 0, options, ovector, slots);
  }
  pcre_free(re);
  return rc;
}

// A read one byte outside these subjects faults (SIGSEGV, or an access
// violation under wine).
TEST(PcreFixes, GuardedSubjects) {
  struct row {
    const char *patch;
    const char *pattern;
    std::string subject;
    guarded::side guard;
    int options;
    engine with;
    int rc;
    int start, end;  // of the (partial) match, when rc is not PCRE_ERROR_NOMATCH
  };
  const guarded::side before = guarded::side::before, after = guarded::side::after;
  const engine bt = engine::backtracking, dfa = engine::dfa;
  const row rows[] = {
      {"8.42-10", "(*UTF8)\\C[^\\v]*\\x80", kOmegaEll, before, 0, bt, PCRE_ERROR_NOMATCH, 0, 0},
      {"8.42-10", "(*UTF8)\\C[^\\d]*\\x80", kOmegaEll, before, 0, bt, PCRE_ERROR_NOMATCH, 0, 0},
      {"8.42-10", "(*UTF8)\\C[^\\v]{0,5}\\x80", kOmegaEll, before, 0, bt, PCRE_ERROR_NOMATCH, 0, 0},
      {"8.42-10", "(*UTF8)\\C[^\\v]*\\x80", kOmegaEll, before, 0, dfa, PCRE_ERROR_DFA_UITEM, 0, 0},
      {"8.42-08", "(*CRLF)xxxx.", "xxxx", after, PCRE_PARTIAL_HARD, bt, PCRE_ERROR_PARTIAL, 0, 4},
      {"8.42-08", "(*CRLF)xxxx.", "xxxx", after, PCRE_PARTIAL_SOFT, bt, PCRE_ERROR_PARTIAL, 0, 4},
      {"8.42-08", "(*CRLF)xxxx.", "xxxx", after, PCRE_PARTIAL_HARD, dfa, PCRE_ERROR_PARTIAL, 0, 4},
      {"8.42-08", "(*CRLF)xxxx.", "xxxx", after, PCRE_PARTIAL_SOFT, dfa, PCRE_ERROR_PARTIAL, 0, 4},
      {"8.42-08", "(*CRLF)x.", "x\r", after, PCRE_PARTIAL_HARD, bt, PCRE_ERROR_PARTIAL, 0, 2},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(std::string(r.patch) + " " + r.pattern + " " + name_of(r.with));
    // In a child process, so that a fault fails this row alone.
    EXPECT_EXIT(
        {
          guarded::buffer subject(r.subject, r.guard);
          int ovector[30] = {};
          int rc = raw_match(r.with, r.pattern, subject, r.options, ovector, 30);
          bool right = rc == r.rc &&
                       (rc != PCRE_ERROR_PARTIAL || (ovector[0] == r.start && ovector[1] == r.end));
          std::fprintf(stderr, "rc %d, offsets %d..%d\n", rc, ovector[0], ovector[1]);
          std::exit(right ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
