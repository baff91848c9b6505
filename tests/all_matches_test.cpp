// Every match in one call: zorvat_exec_all and zorvat_replace, the loop
// they share, the replacement syntax, what the handle holds afterwards, and
// their results against a plain pcre_exec loop over PCRE's own test input.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "captures/name_table.h"
#include "engine/codes.h"
#include "engine/pcre.h"
#include "engine/stack_guard.h"
#include "handles/record.h"
#include "heap_hooks.h"
#include "labview/manager.h"
#include "lv.h"
#include "match_fixture.h"

namespace {

using fixture::pattern;
using fixture::record_of;
using ints = std::vector<int32_t>;
using rows = std::vector<ints>;

struct all_call {
  lv::int32s_2d offsets;
  int32_t count = -7;
  lv::cluster error;
};

void exec_all(all_call &c, zorvat_handle h, const std::string &subject, int32_t offset = 0,
              int32_t options = 0, int32_t flags = 0) {
  lv::string s(subject);
  zorvat_exec_all2(h, s, offset, flags, options, c.offsets, &c.count, c.error.get());
}

struct replace_call {
  lv::string result{"stale"};
  int32_t count = -7;
  lv::cluster error;
};

void replace(replace_call &c, zorvat_handle h, const std::string &subject,
             const std::string &replacement, int32_t max = 0, int32_t offset = 0,
             int32_t options = 0, int32_t flags = 0) {
  lv::string s(subject), r(replacement);
  zorvat_replace2(h, s, offset, flags, options, r, max, c.result, &c.count, c.error.get());
}

const std::string kE = "\xC3\xA9";             // é, two bytes in UTF-8
const std::string kEuro = "\xE2\x82\xAC";      // three bytes
const std::string kGrin = "\xF0\x9F\x98\x80";  // four bytes

// `runs` runs of `length` word characters, each ended by a "-".
std::string many_runs(int runs, size_t length) {
  std::string text;
  for (int i = 0; i < runs; i++) text += std::string(length, 'a') + "-";
  return text;
}

// ---- the loop's rules ----------------------------------------------------------------

TEST(ExecAll, TheLoopsRules) {
  struct row {
    const char *what;
    const char *pattern;
    int32_t compile_options;
    std::string subject;
    int32_t offset;
    int32_t options;
    rows expected;
  };
  const row table[] = {
      {"non-empty matches", ",", 0, "a,b,,c", 0, 0, {{1, 2}, {3, 4}, {4, 5}}},
      {"empty, then the retry fails and moves on", "a*", 0, "baaa", 0, 0, {{0, 0}, {1, 4}, {4, 4}}},
      {"the retry finds a non-empty match",
       "a??",
       0,
       "aa",
       0,
       0,
       {{0, 0}, {0, 1}, {1, 1}, {1, 2}, {2, 2}}},
      {"the empty pattern", "", 0, "ab", 0, 0, {{0, 0}, {1, 1}, {2, 2}}},
      {"a whole UTF-8 character", "x*", PCRE_UTF8, kE + "a", 0, 0, {{0, 0}, {2, 2}, {3, 3}}},
      {"a whole 3-byte character (U+20AC)",
       "x*",
       PCRE_UTF8,
       kEuro + "a",
       0,
       0,
       {{0, 0}, {3, 3}, {4, 4}}},
      {"a whole 4-byte character (U+1F600)",
       "x*",
       PCRE_UTF8,
       kGrin + "a",
       0,
       0,
       {{0, 0}, {4, 4}, {5, 5}}},
      {"bytes without UTF-8", "x*", 0, kE, 0, 0, {{0, 0}, {1, 1}, {2, 2}}},
      {"(*UTF8) in the pattern", "(*UTF8)x*", 0, kE, 0, 0, {{0, 0}, {2, 2}}},
      {"CR LF as one step (CRLF)", "x*", PCRE_NEWLINE_CRLF, "\r\n", 0, 0, {{0, 0}, {2, 2}}},
      {"CR LF as one step (ANY)", "x*", PCRE_NEWLINE_ANY, "a\r\n", 0, 0, {{0, 0}, {1, 1}, {3, 3}}},
      {"CR LF as one step (ANYCRLF)", "x*", PCRE_NEWLINE_ANYCRLF, "\r\n", 0, 0, {{0, 0}, {2, 2}}},
      {"CR LF as one step ((*CRLF))", "(*CRLF)x*", 0, "\r\n", 0, 0, {{0, 0}, {2, 2}}},
      {"CR LF as one step (the match's newline)",
       "x*",
       0,
       "\r\n",
       0,
       PCRE_NEWLINE_CRLF,
       {{0, 0}, {2, 2}}},
      {"CR and LF apart under LF", "x*", 0, "\r\n", 0, 0, {{0, 0}, {1, 1}, {2, 2}}},
      {"CR and LF apart under CR", "x*", PCRE_NEWLINE_CR, "\r\n", 0, 0, {{0, 0}, {1, 1}, {2, 2}}},
      {"a lone CR under CRLF", "x*", PCRE_NEWLINE_CRLF, "\ra", 0, 0, {{0, 0}, {1, 1}, {2, 2}}},
      {"\\K moves the start", "a\\Kb", 0, "abab", 0, 0, {{1, 2}, {3, 4}}},
      {"a start offset inside", "\\d+", 0, "12 34 56", 3, 0, {{3, 5}, {6, 8}}},
      {"a start offset at the end", "x*", 0, "ab", 2, 0, {{2, 2}}},
      {"groups that took no part",
       "(a)|(b)",
       0,
       "ab",
       0,
       0,
       {{0, 1, 0, 1, -1, -1}, {1, 2, -1, -1, 1, 2}}},
      {"anchored searches stop at the first gap",
       "\\d",
       0,
       "12a3",
       0,
       PCRE_ANCHORED,
       {{0, 1}, {1, 2}}},
      {"PCRE_NOTEMPTY", "a*", 0, "baa", 0, PCRE_NOTEMPTY, {{1, 3}}},
  };
  for (const row &r : table) {
    SCOPED_TRACE(r.what);
    pattern p(r.pattern, 0, r.compile_options);
    all_call c;
    exec_all(c, p, r.subject, r.offset, r.options);
    EXPECT_TRUE(c.error.clean()) << c.error.source();
    EXPECT_EQ(c.offsets.rows_values(), r.expected);
    EXPECT_EQ(c.count, static_cast<int32_t>(r.expected.size()));
    EXPECT_EQ(c.offsets.columns(), static_cast<int32_t>(r.expected[0].size()));
  }
}

TEST(ExecAll, CallsThatEndWithAnError) {
  struct row {
    const char *what;
    const char *pattern;
    int32_t compile_options;
    std::string subject;
    int32_t offset;
    int32_t options;
    int32_t code;
    const char *message;
    int32_t matched;  // what the record says afterwards
  };
  const row table[] = {
      {"\\K in a lookahead: ends before it starts", "(?=ab\\K)", 0, "ab", 0, 0, -65307,
       "capture ends before its start", 1},
      {"\\K in a lookbehind: starts before its search", "(?<=\\Ka)", 0, "a", 0, 0, -65307,
       "match starts before the search start", 1},
      {"\\K in a lookbehind before the start offset", "(?<=\\Ka)b", 0, "ab", 1, 0, -65307,
       "match starts before the search start", 1},
      {"\\C leaves an offset inside a character", "\\C", PCRE_UTF8, kE, 0, 0, -65311,
       "bad utf-8 offset", 0},
      {"invalid UTF-8", "a", PCRE_UTF8, "a\xC3", 0, 0, -65310, "bad utf-8", 0},
      {"offset past the end", "a", 0, "a", 2, 0, -65329, "invalid offset", 0},
      {"partial matching has no meaning here", "a", 0, "a", 0, PCRE_PARTIAL_SOFT, -65302,
       "bad option", 0},
      {"nor hard partial matching", "a", 0, "a", 0, PCRE_PARTIAL_HARD, -65302, "bad option", 0},
      {"catastrophic backtracking after a first match", "x|(a+)+[bc]", 0,
       "x" + std::string(30, 'a') + "!", 0, 0, -65308, "match limit", 0},
      // Each search retries its run of 2,000 word characters from every
      // position (about 4,000,000 calls) and fits its own allowance, 10
      // limits plus 1,000 a byte left; the searches after the first share
      // one allowance, which a dozen of them spend. One allowance a match
      // let twenty runs take twenty, and a megabyte of such runs minutes.
      {"searches that retry long runs, one after each match", "(*LIMIT_MATCH=10000)\\w+(?=\\t)|-",
       0, many_runs(20, 2000) + std::string(10000, ' '), 0, 0, -65308, "match limit", 0},
  };
  for (const row &r : table) {
    SCOPED_TRACE(r.what);
    pattern p(r.pattern, 0, r.compile_options);
    for (const char *function :
         {"zorvat_exec_all2", "zorvat_replace2", "zorvat_find_all2", "zorvat_split2"}) {
      lv::cluster error(0, 65303, "an earlier warning");
      const std::string name = function;
      int32_t count = -7;
      lv::string s(r.subject);
      if (name == "zorvat_replace2") {
        replace_call c;
        lv::string text("<$0>");
        zorvat_replace2(p, s, r.offset, 0, r.options, text, 0, c.result, &count, error.get());
        EXPECT_EQ(c.result.text(), "");
      } else if (name == "zorvat_exec_all2") {
        all_call c;
        zorvat_exec_all2(p, s, r.offset, 0, r.options, c.offsets, &count, error.get());
        EXPECT_EQ(c.offsets.rows(), 0);
        EXPECT_EQ(c.offsets.columns(), 0);
      } else if (name == "zorvat_find_all2") {
        lv::strings_2d strings(1, 2, {"old", nullptr});
        zorvat_find_all2(p, s, r.offset, 0, r.options, strings, &count, error.get());
        EXPECT_EQ(strings.rows(), 0);
        EXPECT_EQ(strings.columns(), 0);
      } else {
        lv::strings fields({"old", nullptr});
        zorvat_split2(p, s, r.offset, 0, r.options, 0, fields, &count, error.get());
        EXPECT_EQ(fields.count(), 0);
      }
      EXPECT_EQ(count, 0);
      EXPECT_EQ(error.status(), 1);
      EXPECT_EQ(error.code(), r.code);
      EXPECT_EQ(error.source(), name + ": " + r.message);
      EXPECT_EQ(record_of(p).last.matched(), r.matched);
    }
  }
}

// ---- what the handle holds afterwards ----------------------------------------------------

void exec(zorvat_handle h, const std::string &subject) {
  lv::string s(subject);
  lv::int32s starts, ends;
  lv::cluster error;
  zorvat_exec2(h, s, 0, 0, 0, starts, ends, error.get());
}

std::string latest_match(zorvat_handle h, const std::string &subject, int32_t index = 0) {
  lv::string s(subject), out;
  lv::cluster error;
  zorvat_get_substring_from_subject(h, s, index, out, error.get());
  return error.code() == 0 ? out.text() : error.source();
}

TEST(ExecAll, TheLatestMatchIsTheLastFound) {
  pattern p("(?<word>\\w+)");
  const std::string subject = "one two three";
  all_call c;
  exec_all(c, p, subject);
  EXPECT_EQ(c.count, 3);
  EXPECT_EQ(latest_match(p, subject), "three");
  // Named groups keep the subject, as after zorvat_exec2.
  lv::string name("word"), out;
  lv::cluster error;
  zorvat_get_named_substring(p, name, out, error.get());
  EXPECT_EQ(out.text(), "three");

  replace_call r;
  replace(r, p, subject, "<$1>", 2);
  EXPECT_EQ(r.result.text(), "<one> <two> three");
  EXPECT_EQ(latest_match(p, subject), "two") << "the second and last one replaced";
}

TEST(ExecAll, NoMatchIsTheNoMatchOfExec2) {
  for (int32_t flags : {0, ZORVAT_NOMATCH_WARNING, ZORVAT_KEEP_SUBJECT}) {
    SCOPED_TRACE(flags);
    pattern p("q");
    all_call earlier;
    exec_all(earlier, p, "qq");
    ASSERT_EQ(earlier.count, 2);
    all_call c;
    exec_all(c, p, "xyz", 0, 0, flags);
    EXPECT_EQ(c.error.status(), 0);
    EXPECT_EQ(c.error.code(), 65303);
    EXPECT_EQ(c.error.source(), "zorvat_exec_all2: no match");
    EXPECT_EQ(c.count, 0);
    EXPECT_EQ(c.offsets.rows(), 0);
    const pattern_record &rec = record_of(p);
    EXPECT_EQ(rec.last.matched(), 0);
    EXPECT_EQ(rec.last.subject_kept(), flags == ZORVAT_KEEP_SUBJECT ? 1 : 0);
    lv::string out;
    lv::cluster error;
    zorvat_get_substring_by_index(p, 0, out, error.get());
    if (flags == ZORVAT_KEEP_SUBJECT) {
      EXPECT_EQ(error.code(), -65303);
    }
    lv::string s("xyz");
    lv::cluster from_subject;
    zorvat_get_substring_from_subject(p, s, 0, out, from_subject.get());
    EXPECT_EQ(from_subject.code(), flags == ZORVAT_NOMATCH_WARNING ? 65303 : -65303);
  }
}

// ---- the shared frame: incoming errors, handles, option forms -----------------------------

struct new_function {
  const char *name;
  // Calls it with flags (one-word form: shifted into the options word); the
  // outputs' state comes back as text.
  std::function<std::string(zorvat_handle, StringHandle subject, int32_t flags, int32_t options,
                            ErrorCluster *)>
      call;
  // The outputs emptied; after the two matches of "b" in "abcb"; after no
  // match in "xyz", and the code no match leaves.
  const char *emptied, *found, *none;
  int32_t none_code;
};

std::string dims(const lv::int32s_2d &a, int32_t count) {
  return std::to_string(a.rows()) + "x" + std::to_string(a.columns()) + " count " +
         std::to_string(count);
}

std::string string_dims(const lv::strings_2d &a, int32_t count) {
  std::string out = std::to_string(a.rows()) + "x" + std::to_string(a.columns());
  for (int64_t i = 0; i < int64_t{a.rows()} * a.columns(); i++) out += (i ? "|" : " ") + a.at(i);
  return out + " count " + std::to_string(count);
}

std::string joined(const lv::strings &a, int32_t count) {
  std::string out;
  for (int32_t i = 0; i < a.count(); i++) out += (i ? "|" : "") + a.at(i);
  return out + " count " + std::to_string(count);
}

const std::vector<new_function> &new_functions() {
  static const std::vector<new_function> all = {
      {"zorvat_exec_all",
       [](zorvat_handle h, StringHandle s, int32_t f, int32_t o, ErrorCluster *e) {
         lv::int32s_2d offsets(1, 2, {5, 5});
         int32_t count = -7;
         zorvat_exec_all(h, s, 0, (f << 28) | o, offsets, &count, e);
         return dims(offsets, count);
       },
       "0x0 count 0", "2x2 count 2", "0x0 count 0", 65303},
      {"zorvat_exec_all2",
       [](zorvat_handle h, StringHandle s, int32_t f, int32_t o, ErrorCluster *e) {
         lv::int32s_2d offsets(1, 2, {5, 5});
         int32_t count = -7;
         zorvat_exec_all2(h, s, 0, f, o, offsets, &count, e);
         return dims(offsets, count);
       },
       "0x0 count 0", "2x2 count 2", "0x0 count 0", 65303},
      {"zorvat_replace",
       [](zorvat_handle h, StringHandle s, int32_t f, int32_t o, ErrorCluster *e) {
         lv::string text("<$0>"), result("stale");
         int32_t count = -7;
         zorvat_replace(h, s, 0, (f << 28) | o, text, 0, result, &count, e);
         return result.text() + " count " + std::to_string(count);
       },
       " count 0", "a<b>c<b> count 2", "xyz count 0", 0},
      {"zorvat_replace2",
       [](zorvat_handle h, StringHandle s, int32_t f, int32_t o, ErrorCluster *e) {
         lv::string text("<$0>"), result("stale");
         int32_t count = -7;
         zorvat_replace2(h, s, 0, f, o, text, 0, result, &count, e);
         return result.text() + " count " + std::to_string(count);
       },
       " count 0", "a<b>c<b> count 2", "xyz count 0", 0},
      {"zorvat_find_all",
       [](zorvat_handle h, StringHandle s, int32_t f, int32_t o, ErrorCluster *e) {
         lv::strings_2d strings(1, 1, {"old"});
         int32_t count = -7;
         zorvat_find_all(h, s, 0, (f << 28) | o, strings, &count, e);
         return string_dims(strings, count);
       },
       "0x0 count 0", "2x1 b|b count 2", "0x0 count 0", 65303},
      {"zorvat_find_all2",
       [](zorvat_handle h, StringHandle s, int32_t f, int32_t o, ErrorCluster *e) {
         lv::strings_2d strings(1, 1, {"old"});
         int32_t count = -7;
         zorvat_find_all2(h, s, 0, f, o, strings, &count, e);
         return string_dims(strings, count);
       },
       "0x0 count 0", "2x1 b|b count 2", "0x0 count 0", 65303},
      {"zorvat_split",
       [](zorvat_handle h, StringHandle s, int32_t f, int32_t o, ErrorCluster *e) {
         lv::strings fields({"old"});
         int32_t count = -7;
         zorvat_split(h, s, 0, (f << 28) | o, 0, fields, &count, e);
         return joined(fields, count);
       },
       " count 0", "a|c| count 3", "xyz count 1", 0},
      {"zorvat_split2",
       [](zorvat_handle h, StringHandle s, int32_t f, int32_t o, ErrorCluster *e) {
         lv::strings fields({"old"});
         int32_t count = -7;
         zorvat_split2(h, s, 0, f, o, 0, fields, &count, e);
         return joined(fields, count);
       },
       " count 0", "a|c| count 3", "xyz count 1", 0},
  };
  return all;
}

TEST(NewFunctions, SharedFrame) {
  pattern p("b");
  zorvat_handle closed;
  {
    pattern q("b");
    closed = q.handle();
  }
  for (const new_function &f : new_functions()) {
    SCOPED_TRACE(f.name);
    lv::string subject("abcb");
    {
      heap_hooks::scope heap;
      int64_t resizes = standin_resize_calls();
      lv::cluster error(1, 5, "earlier");
      EXPECT_EQ(f.call(0x1234, subject, 0, 0, error.get()), f.emptied);
      EXPECT_EQ(error.source(), "earlier");
      EXPECT_EQ(heap.allocations(), 0);
      EXPECT_EQ(standin_resize_calls(), resizes) << "outputs emptied, not resized";
    }
    for (zorvat_handle h : {zorvat_handle(0), closed}) {
      lv::cluster error;
      EXPECT_EQ(f.call(h, subject, 0, 0, error.get()), f.emptied);
      EXPECT_EQ(error.code(), -65317);
      EXPECT_EQ(error.source(), f.name);
    }
    {
      lv::cluster error(0, 65318, "earlier warning");
      EXPECT_EQ(f.call(p, subject, 0, 0, error.get()), f.found);
      EXPECT_EQ(error.code(), 65318) << "a warning survives success";
    }
    {
      // The flags reach the record in both forms.
      lv::cluster error;
      f.call(p, subject, ZORVAT_KEEP_SUBJECT, 0, error.get());
      EXPECT_EQ(record_of(p).last.subject_kept(), 1);
      EXPECT_EQ(record_of(p).last.exec_flags(), ZORVAT_KEEP_SUBJECT);
      f.call(p, subject, 0, PCRE_NOTBOL, error.get());
      EXPECT_EQ(record_of(p).last.exec_options(), PCRE_NOTBOL);
    }
    {
      lv::string none("xyz");
      lv::cluster error;
      EXPECT_EQ(f.call(p, none, ZORVAT_NOMATCH_WARNING, 0, error.get()), f.none);
      EXPECT_EQ(error.code(), f.none_code) << "a replace or split without a match went right";
      EXPECT_EQ(record_of(p).last.matched(), 0);
    }
  }
}

TEST(NewFunctions, NullOutputsAreLeftAlone) {
  pattern p("(b)");
  lv::string subject("abcb"), text("<$1>");
  int64_t handles = standin_live_handles();
  for (const char *s : {"abcb", "xyz"}) {
    SCOPED_TRACE(s);
    lv::string subject_text(s);
    int32_t count = -7;
    lv::cluster error;
    zorvat_exec_all2(p, subject_text, 0, 0, 0, nullptr, &count, error.get());
    EXPECT_EQ(count, std::string(s) == "abcb" ? 2 : 0);
    count = -7;
    lv::cluster replace_error;
    zorvat_replace2(p, subject_text, 0, 0, 0, text, 0, nullptr, &count, replace_error.get());
    EXPECT_EQ(count, std::string(s) == "abcb" ? 2 : 0);
    EXPECT_TRUE(replace_error.clean());
    // Nor is a null count written through.
    zorvat_exec_all2(p, subject_text, 0, 0, 0, nullptr, nullptr, error.get());
    zorvat_replace2(p, subject_text, 0, 0, 0, text, 0, nullptr, nullptr, replace_error.get());
  }
  EXPECT_EQ(standin_live_handles(), handles) << "a LabVIEW handle was made for nobody";
}

// ---- the output array --------------------------------------------------------------------

TEST(ExecAll, ManyMatchesGrowTheArrayAndEndAtTheirSize) {
  pattern p("(a)(b)?");
  const int32_t n = 5000;
  std::string subject(n, 'a');
  all_call c;
  int64_t resizes = standin_resize_calls();
  exec_all(c, p, subject);
  ASSERT_TRUE(c.error.clean());
  EXPECT_EQ(c.count, n);
  EXPECT_EQ(c.offsets.rows(), n);
  EXPECT_EQ(c.offsets.columns(), 6);
  EXPECT_EQ(c.offsets.row(n - 1), (ints{n - 1, n, n - 1, n, -1, -1}));
  int64_t first = standin_resize_calls() - resizes;
  EXPECT_LT(first, 16) << "geometric growth";
  // Fed back in, the array holds the result already: the final resize only.
  resizes = standin_resize_calls();
  lv::string s(subject);
  lv::cluster error;
  zorvat_exec_all2(p, s, 0, 0, 0, c.offsets, &c.count, error.get());
  EXPECT_EQ(standin_resize_calls() - resizes, 1);
  EXPECT_EQ(c.offsets.rows(), n);
}

TEST(ExecAll, ARefusedResizeEmptiesAndKeepsTheLatestMatch) {
  pattern p("a");
  const std::string subject(100, 'a');
  for (int32_t k = 1;; k++) {
    SCOPED_TRACE(k);
    all_call c;
    int64_t resizes = standin_resize_calls();
    standin_fail_resize(k, kManagerCode);
    exec_all(c, p, subject);
    bool fired = standin_resize_calls() - resizes >= k;
    standin_fail_resize(0, 0);
    if (!fired) {
      EXPECT_TRUE(c.error.clean());
      EXPECT_GT(k, 2);
      break;
    }
    EXPECT_EQ(c.error.status(), 1);
    EXPECT_EQ(c.error.code(), kManagerCode);
    EXPECT_EQ(c.error.source(), "zorvat_exec_all2");
    EXPECT_EQ(c.offsets.rows(), 0);
    EXPECT_EQ(c.offsets.columns(), 0);
    EXPECT_EQ(c.count, 0);
    EXPECT_EQ(record_of(p).last.matched(), 1);
  }
}

TEST(ExecAll, TheSecondOvectorThatCannotBeAllocated) {
  pattern p("(a)");
  exec(p, "a");  // the first ovector is there
  heap_hooks::scope heap;
  heap.fail_at(1);
  all_call c;
  exec_all(c, p, "aa");
  heap.fail_at(0);
  EXPECT_EQ(c.error.code(), 2);
  EXPECT_EQ(c.error.source(), "zorvat_exec_all2");
  EXPECT_EQ(c.count, 0);
  EXPECT_EQ(c.offsets.rows(), 0);
  EXPECT_EQ(record_of(p).scratch.spare_ovector, nullptr);
  all_call again;
  exec_all(again, p, "aa");
  EXPECT_EQ(again.count, 2) << "the next call allocates it";
  EXPECT_EQ(heap.live(), 1) << "the second ovector, and nothing else";
}

// The size checks of the two-dimensional resize: no product may wrap.
TEST(ExecAll, TwoDimensionalSizesThatDoNotFit) {
  struct row {
    int32_t rows, columns, code;
  };
  for (row r : {row{-1, 2, 1}, row{2, -1, 1}, row{65536, 32768, 2}, row{INT32_MAX, 2, 2},
                row{1073741824, 2, 2}}) {
    SCOPED_TRACE(std::to_string(r.rows) + "x" + std::to_string(r.columns));
    lv::int32s_2d a;
    int64_t resizes = standin_resize_calls();
    Int32Array2DHandle h = a.handle();
    EXPECT_EQ(lv_resize_2d(kLvTypeInt32, &h, r.rows, r.columns), r.code);
    EXPECT_EQ(standin_resize_calls(), resizes) << "refused before the manager";
  }
}

// ---- replace ------------------------------------------------------------------------------

TEST(Replace, Cases) {
  struct row {
    const char *what;
    const char *pattern;
    int32_t compile_options;
    std::string subject;
    std::string replacement;
    int32_t max;
    int32_t offset;
    std::string expected;
    int32_t count;
  };
  const row table[] = {
      {"every match", "\\d+", 0, "a1b22c333", "#", 0, 0, "a#b#c#", 3},
      {"the first two", "\\d+", 0, "a1b22c333", "#", 2, 0, "a#b#c333", 2},
      {"a negative count is every match", "\\d+", 0, "a1b22c333", "#", -1, 0, "a#b#c#", 3},
      {"the bytes before the start offset", "\\d", 0, "12345", "x", 0, 2, "12xxx", 3},
      {"no match: the subject", "q", 0, "abc", "x", 0, 0, "abc", 0},
      {"no match after the start offset", "a", 0, "abc", "x", 0, 1, "abc", 0},
      {"$n and ${n}", "(\\w+) (\\w+)", 0, "ab cd", "$2 ${1}!", 0, 0, "cd ab!", 1},
      {"$0 and ${0}", "b", 0, "abc", "[$0${0}]", 0, 0, "a[bb]c", 1},
      {"all the digits after $", "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)", 0, "abcdefghij", "$10$1", 0, 0,
       "ja", 1},
      {"${n} ends the digits", "(a)", 0, "a", "${1}0", 0, 0, "a0", 1},
      {"$$", "b", 0, "abc", "$$$0$$", 0, 0, "a$b$c", 1},
      {"a group that took no part", "(a)|(b)", 0, "ab", "[$1|$2]", 0, 0, "[a|][|b]", 2},
      {"a group past the highest that took part", "(a)(x)?", 0, "a", "[$2]", 0, 0, "[]", 1},
      {"${name}", "(?<first>\\w+) (?<last>\\w+)", 0, "ab cd", "${last} ${first}", 0, 0, "cd ab", 1},
      {"duplicate names: the one that took part", "(?J)(?<n>a)|(?<n>b)", 0, "ab", "[${n}]", 0, 0,
       "[a][b]", 2},
      {"duplicate names by compile option", "(?<n>a)|(?<n>b)", PCRE_DUPNAMES, "ba", "<${n}>", 0, 0,
       "<b><a>", 2},
      {"duplicate names, none took part", "(?J)(?<n>a)?(?<n>b)?c", 0, "c", "[${n}]", 0, 0, "[]", 1},
      {"empty matches", "x*", 0, "abc", "-", 0, 0, "-a-b-c-", 4},
      {"empty matches over UTF-8", "x*", PCRE_UTF8, kE, "-", 0, 0, "-" + kE + "-", 2},
      {"empty matches over CR LF", "x*", PCRE_NEWLINE_CRLF, "a\r\nb", "-", 0, 0, "-a-\r\n-b-", 4},
      {"\\K keeps what comes before", "a\\Kb", 0, "abab", "X", 0, 0, "aXaX", 2},
      {"an empty replacement", "[aeiou]", 0, "education", "", 0, 0, "dctn", 5},
      {"an empty subject", "x*", 0, "", "y", 0, 0, "y", 1},
      {"a literal piece with every byte", "b", 0, "abc", std::string("\x00{}\\1\xFF", 6), 0, 0,
       std::string("a\x00{}\\1\xFF"
                   "c",
                   8),
       1},
  };
  for (const row &r : table) {
    SCOPED_TRACE(r.what);
    pattern p(r.pattern, 0, r.compile_options);
    replace_call c;
    replace(c, p, r.subject, r.replacement, r.max, r.offset);
    EXPECT_TRUE(c.error.clean()) << c.error.source();
    EXPECT_EQ(c.result.text(), r.expected);
    EXPECT_EQ(c.count, r.count);
  }
}

// A name resolves as PCRE's own table search resolves it: among groups that
// share it, the first in table order that took part; an unknown name, one
// sorting before, between or after the pattern's, is an invalid item.
TEST(Replace, NamesOfSeveralGroups) {
  struct row {
    const char *pattern;
    std::string subject;
    std::string replacement;
    std::string expected;
    int32_t fault_offset;  // -1: a valid replacement
  };
  const char *three_ns = "(?J)(?<n>a)|(?<n>b)|(?<n>c)|(?<m>d)|(?<o>e)";
  const char *crossed = "(?J)(?<b>x)(?<a>y)?|(?<a>z)(?<b>w)";
  const row table[] = {
      {three_ns, "abcdef", "[${n}${m}${o}]", "[a][b][c][d][e]f", -1},
      {"(?J)(?<n>a)?(?<n>b)?(?<n>c)?", "cab", "[${n}]", "[c][a][]", -1},
      {crossed, "xy zw x", "[${a}${b}]", "[yx] [zw] [x]", -1},
      {"(?|(?<n>a)|(?<n>b))", "ab", "<${n}>", "<a><b>", -1},
      {three_ns, "ab", "x${mm}", "", 1},
      {three_ns, "ab", "${a}", "", 0},
      {three_ns, "ab", "${nn}", "", 0},
      {three_ns, "ab", "${p}", "", 0},
      {crossed, "zw", "${A}", "", 0},
  };
  for (const row &r : table) {
    SCOPED_TRACE(std::string(r.pattern) + " " + r.replacement);
    pattern p(r.pattern);
    replace_call c;
    replace(c, p, r.subject, r.replacement);
    EXPECT_EQ(c.result.text(), r.expected);
    if (r.fault_offset < 0) {
      EXPECT_TRUE(c.error.clean()) << c.error.source();
    } else {
      EXPECT_EQ(c.error.code(), -65340);
      EXPECT_EQ(c.error.source(), "zorvat_replace2: invalid replacement (offset " +
                                      std::to_string(r.fault_offset) + ")");
    }
  }
}

// The name table read where the compile left it gives, for every name, the
// entries pcre_get_stringtable_entries gives.
TEST(Replace, NameTableSearchAgreesWithPcre) {
  const char *patterns[] = {
      "(a)",
      "(?<only>a)",
      "(?J)(?<n>a)|(?<n>b)|(?<n>c)|(?<m>d)|(?<o>e)",
      "(?J)(?<b>x)(?<a>y)?|(?<a>z)(?<b>w)|(?<a>v)|(?<c>u)",
      "(?J)(?<k>1)(?<k>2)(?<k>3)(?<k>4)(?<k>5)(?<k>6)(?<k>7)",
      "(?|(?<n>a)|(?<n>b))(?<z>c)",
      "(?<alpha>a)(?<alphabet>b)(?<alp>c)(?<beta>d)",
  };
  const char *names[] = {"a", "alp", "alpha", "alphabet", "alphab", "b", "beta", "c", "k", "m",
                         "mm", "n", "nn", "o", "only", "p", "z", "zz", "A", "0", "",
                         // longer than every name of a pattern, and than its longest
                         "alphabets", "betas", "onlyone", "kk"};
  for (const char *text : patterns) {
    pattern p(text);
    const compiled_pattern &compiled = record_of(p).pattern;
    for (const char *name : names) {
      SCOPED_TRACE(std::string(text) + " name " + name);
      char *first = nullptr;
      char *last = nullptr;
      int size = pcre_get_stringtable_entries(compiled.code, name, &first, &last);
      name_entries found = entries_named(compiled, name, std::strlen(name));
      if (size <= 0) {
        EXPECT_EQ(found.first, nullptr);
        EXPECT_EQ(found.last, nullptr);
      } else {
        EXPECT_EQ(size, compiled.name_entry_size);
        EXPECT_EQ(found.first, reinterpret_cast<const uint8_t *>(first));
        EXPECT_EQ(found.last, reinterpret_cast<const uint8_t *>(last));
      }
      int number = pcre_get_stringnumber(compiled.code, name);
      const uint8_t *entry = table_entry(compiled, name, std::strlen(name));
      EXPECT_EQ(entry == nullptr ? PCRE_ERROR_NOSUBSTRING : entry_group(entry), number);
    }
  }
}

// The lookups compare a name's bytes with an entry's as far as the name
// goes: every entry's name is followed by zeros to the entry's end, in the
// record's copy of the code as in the compile's.
TEST(Replace, NameTableEntriesEndInZeros) {
  for (const char *text : {"(?<a>x)(?<abcdefgh>y)(?<abc>z)", "(?J)(?<n>a)|(?<n>b)|(?<long>d)"}) {
    SCOPED_TRACE(text);
    pattern p(text);
    const compiled_pattern &compiled = record_of(p).pattern;
    for (int32_t i = 0; i < compiled.name_count; i++) {
      const uint8_t *entry = compiled.name_table + compiled.name_entry_size * i;
      size_t used = 2 + std::strlen(entry_name(entry));
      for (size_t at = used; at < static_cast<size_t>(compiled.name_entry_size); at++)
        EXPECT_EQ(entry[at], 0) << "entry " << i << " byte " << at;
    }
  }
}

TEST(Replace, InvalidReplacements) {
  struct row {
    std::string replacement;
    int32_t offset;
  };
  const row table[] = {
      {"$", 0},
      {"ab$", 2},
      {"$a", 0},
      {"$ ", 0},
      {"x$*MARK", 1},
      {"${", 0},
      {"${1", 0},
      {"${first", 0},
      {"${}", 0},
      {"${1a}", 0},
      {"${na-me}", 0},
      {"${-1}", 0},
      {"$3", 0},
      {"${3}", 0},
      {"$$$3", 2},
      {"${nosuch}", 0},
      {"$1${x}", 2},
      {"$99999999999999999999", 0},
      {"${" + std::string(33, 'a') + "}", 0},
  };
  pattern p("(?<first>a)(b)");
  for (const row &r : table) {
    SCOPED_TRACE(r.replacement);
    for (bool matches : {true, false}) {
      replace_call c;
      replace(c, p, matches ? "ab" : "xy", r.replacement);
      EXPECT_EQ(c.error.status(), 1);
      EXPECT_EQ(c.error.code(), -65340);
      EXPECT_EQ(c.error.source(),
                "zorvat_replace2: invalid replacement (offset " + std::to_string(r.offset) + ")");
      EXPECT_EQ(c.result.text(), "");
      EXPECT_EQ(c.count, 0);
      EXPECT_EQ(record_of(p).last.matched(), 0);
    }
  }
  // A replacement with a negative count is no string at all.
  replace_call c;
  lv::string s("ab"), text("$1");
  (*text.handle())->count = -1;
  zorvat_replace2(p, s, 0, 0, 0, text, 0, c.result, &c.count, c.error.get());
  (*text.handle())->count = 2;
  EXPECT_EQ(c.error.code(), 1);
  EXPECT_EQ(c.result.text(), "");
}

TEST(Replace, ARefusedResizeEmptiesTheResult) {
  pattern p("a");
  const std::string subject(3000, 'a');
  for (int32_t k = 1;; k++) {
    SCOPED_TRACE(k);
    replace_call c;
    int64_t resizes = standin_resize_calls();
    standin_fail_resize(k, kManagerCode);
    replace(c, p, subject, "bb");
    bool fired = standin_resize_calls() - resizes >= k;
    standin_fail_resize(0, 0);
    if (!fired) {
      EXPECT_EQ(c.result.text(), std::string(6000, 'b'));
      EXPECT_GT(k, 2);
      break;
    }
    EXPECT_EQ(c.error.code(), kManagerCode);
    EXPECT_EQ(c.error.source(), "zorvat_replace2");
    EXPECT_EQ(c.result.text(), "");
    EXPECT_EQ(c.count, 0);
  }
  // No match: a refused resize of the subject given back is reported too.
  replace_call c;
  standin_fail_resize(1, kManagerCode);
  replace(c, p, std::string(100, 'x'), "b");
  standin_fail_resize(0, 0);
  EXPECT_EQ(c.error.code(), kManagerCode);
  EXPECT_EQ(c.result.text(), "");
}

TEST(Replace, TheSteadyStateAllocatesNothing) {
  pattern p("(\\d+)-(\\d+)");
  std::string subject;
  while (subject.size() < 100000) subject += "a 12-345 b ";
  replace_call c;
  replace(c, p, subject, "$2-$1");
  ASSERT_TRUE(c.error.clean());
  heap_hooks::scope heap;
  int64_t resizes = standin_resize_calls();
  replace(c, p, subject, "$2-$1");
  EXPECT_EQ(heap.allocations(), 0);
  EXPECT_EQ(standin_resize_calls() - resizes, 1) << "the result's block fits already";
}

// ---- every match as strings, the subject cut into fields --------------------------------

using texts = std::vector<std::string>;
using text_rows = std::vector<texts>;

struct find_call {
  lv::strings_2d strings;
  int32_t count = -7;
  lv::cluster error;
};

void find_all(find_call &c, zorvat_handle h, const std::string &subject, int32_t offset = 0,
              int32_t options = 0, int32_t flags = 0) {
  lv::string s(subject);
  zorvat_find_all2(h, s, offset, flags, options, c.strings, &c.count, c.error.get());
}

struct split_call {
  lv::strings fields;
  int32_t count = -7;
  lv::cluster error;
};

void split(split_call &c, zorvat_handle h, const std::string &subject, int32_t max = 0,
           int32_t offset = 0, int32_t options = 0, int32_t flags = 0) {
  lv::string s(subject);
  zorvat_split2(h, s, offset, flags, options, max, c.fields, &c.count, c.error.get());
}

TEST(FindAll, Cases) {
  struct row {
    const char *what;
    const char *pattern;
    int32_t compile_options;
    std::string subject;
    int32_t offset;
    int32_t options;
    text_rows expected;  // empty: no match
  };
  const row table[] = {
      {"the whole match and each group",
       "(\\w)(\\d)",
       0,
       "a1 b2",
       0,
       0,
       {{"a1", "a", "1"}, {"b2", "b", "2"}}},
      {"groups that took no part", "(a)|(b)", 0, "ab", 0, 0, {{"a", "a", ""}, {"b", "", "b"}}},
      {"a group past PCRE's result", "(b)(a)?", 0, "b", 0, 0, {{"b", "b", ""}}},
      {"empty matches", "x*", 0, "ab", 0, 0, {{""}, {""}, {""}}},
      {"empty, then non-empty at the same place",
       "a??",
       0,
       "aa",
       0,
       0,
       {{""}, {"a"}, {""}, {"a"}, {""}}},
      {"a whole UTF-8 character on",
       "x*|.",
       PCRE_UTF8,
       kE + kEuro,
       0,
       0,
       {{""}, {kE}, {""}, {kEuro}, {""}}},
      {"CR LF as one step", "x*", PCRE_NEWLINE_CRLF, "a\r\n", 0, 0, {{""}, {""}, {""}}},
      {"CR and LF apart under LF", "x*", 0, "\r\n", 0, 0, {{""}, {""}, {""}}},
      {"a start offset", "\\d", 0, "1a2b3", 2, 0, {{"2"}, {"3"}}},
      {"no match", "q", 0, "abc", 0, 0, {}},
      {"no match after the start offset", "a", 0, "abc", 1, 0, {}},
  };
  for (const row &r : table) {
    SCOPED_TRACE(r.what);
    pattern p(r.pattern, 0, r.compile_options);
    find_call c;
    find_all(c, p, r.subject, r.offset, r.options);
    EXPECT_EQ(c.strings.rows_values(), r.expected);
    EXPECT_EQ(c.count, static_cast<int32_t>(r.expected.size()));
    if (r.expected.empty()) {
      EXPECT_EQ(c.error.code(), 65303);
      EXPECT_EQ(c.error.source(), "zorvat_find_all2: no match");
      EXPECT_EQ(c.strings.columns(), 0);
    } else {
      EXPECT_TRUE(c.error.clean()) << c.error.source();
    }
  }
}

TEST(Fields, Cases) {
  struct row {
    const char *what;
    const char *pattern;
    int32_t compile_options;
    std::string subject;
    int32_t max;
    int32_t offset;
    texts expected;
  };
  const row table[] = {
      {"empty fields at both ends and between", ",", 0, ",a,,b,", 0, 0, {"", "a", "", "b", ""}},
      {"the matched text is in no field", "(,)(;)?", 0, "a,;b,c", 0, 0, {"a", "b", "c"}},
      {"no match: the whole subject, one field", "x", 0, "abc", 0, 0, {"abc"}},
      {"the empty subject", ",", 0, "", 0, 0, {""}},
      {"a subject that is one match", ",", 0, ",", 0, 0, {"", ""}},
      {"at most one cut", ",", 0, "a,b,c", 1, 0, {"a", "b,c"}},
      {"at most two cuts", ",", 0, "a,b,c", 2, 0, {"a", "b", "c"}},
      {"more cuts allowed than there are", ",", 0, "a,b,c", 5, 0, {"a", "b", "c"}},
      {"a negative maximum cuts everywhere", ",", 0, "a,b,c", -1, 0, {"a", "b", "c"}},
      {"a start offset: the first field from byte 0", ",", 0, "a,b,c", 0, 2, {"a,b", "c"}},
      {"a start offset past every match", ",", 0, "a,b", 0, 2, {"a,b"}},
      {"empty matches cut between characters", "x*", 0, "ab", 0, 0, {"", "a", "b", ""}},
      {"a whole UTF-8 character a field",
       "",
       PCRE_UTF8,
       kE + kEuro + kGrin,
       0,
       0,
       {"", kE, kEuro, kGrin, ""}},
      {"CR LF one field under CRLF",
       "",
       PCRE_NEWLINE_CRLF,
       "a\r\nb",
       0,
       0,
       {"", "a", "\r\n", "b", ""}},
      {"CR and LF apart under LF", "", 0, "a\r\nb", 0, 0, {"", "a", "\r", "\n", "b", ""}},
      {"empty and non-empty matches at one place", "a??", 0, "ba", 0, 0, {"", "b", "", "", ""}},
  };
  for (const row &r : table) {
    SCOPED_TRACE(r.what);
    pattern p(r.pattern, 0, r.compile_options);
    split_call c;
    split(c, p, r.subject, r.max, r.offset);
    EXPECT_TRUE(c.error.clean()) << c.error.source();
    EXPECT_EQ(c.fields.values(), r.expected);
    EXPECT_EQ(c.count, static_cast<int32_t>(r.expected.size()));
  }
}

// The latest match and the kept subject, as after zorvat_exec_all2.
TEST(FindAll, TheLatestMatchIsTheLastFound) {
  pattern p("(?<word>\\w+)");
  const std::string subject = "one two three";
  find_call c;
  find_all(c, p, subject);
  EXPECT_EQ(c.count, 3);
  EXPECT_EQ(latest_match(p, subject), "three");
  lv::string name("word"), out;
  lv::cluster error;
  zorvat_get_named_substring(p, name, out, error.get());
  EXPECT_EQ(out.text(), "three");
  split_call s;
  split(s, p, subject, 2);
  EXPECT_EQ(s.fields.values(), (texts{"", " ", " three"}));
  EXPECT_EQ(latest_match(p, subject), "two") << "the second and last cut";
  split(s, p, "...");
  EXPECT_EQ(record_of(p).last.matched(), 0) << "no match is a failed match";
}

// An array as a diagram feeds it in: larger or smaller than the result, with
// null strings, with strings of other lengths. Afterwards every string is
// within the result's size or disposed, and those the array brought are
// reused where they are.
TEST(StringArrays, WhateverArrayComesIn) {
  const std::vector<const char *> kFive = {"one", nullptr, "three", "a much longer string", ""};
  struct row {
    const char *what;
    std::vector<const char *> incoming;
    int32_t rows, columns;  // the two-dimensional array's shape
  };
  const row table[] = {
      {"empty", {}, 0, 0},
      {"smaller", {"x"}, 1, 1},
      {"larger", kFive, 5, 1},
      {"only null strings", {nullptr, nullptr, nullptr, nullptr}, 2, 2},
      {"another shape", {"a", "b", "c", nullptr, "e", "f"}, 2, 3},
  };
  pattern p("(\\d+)-(\\d+)?");
  const std::string subject = "1-2 33- 4-5";
  const text_rows want_rows = {{"1-2", "1", "2"}, {"33-", "33", ""}, {"4-5", "4", "5"}};
  const texts want_fields = {"", " ", " ", ""};
  for (const row &r : table) {
    SCOPED_TRACE(r.what);
    int64_t live = standin_live_handles();
    {
      find_call c{lv::strings_2d(r.rows, r.columns, r.incoming), -7, lv::cluster()};
      StringHandle first = r.incoming.empty() ? nullptr : (*c.strings.handle())->elements[0];
      find_all(c, p, subject);
      EXPECT_TRUE(c.error.clean()) << c.error.source();
      EXPECT_EQ(c.strings.rows_values(), want_rows);
      if (first != nullptr) {
        EXPECT_EQ((*c.strings.handle())->elements[0], first) << "reused";
      }
      for (int64_t i = 0; i < 9; i++) EXPECT_FALSE(c.strings.null_at(i));
      // Fed back in: every string reused, none made.
      int64_t made = standin_new_handle_calls();
      find_all(c, p, subject);
      EXPECT_EQ(standin_new_handle_calls(), made);
      EXPECT_EQ(c.strings.rows_values(), want_rows);
    }
    {
      split_call c{lv::strings(r.incoming), -7, lv::cluster()};
      split(c, p, subject);
      EXPECT_TRUE(c.error.clean()) << c.error.source();
      EXPECT_EQ(c.fields.values(), want_fields);
      for (int32_t i = 0; i < c.fields.count(); i++) EXPECT_FALSE(c.fields.null_at(i));
    }
    {
      // A result of no strings disposes every one the array brought.
      find_call c{lv::strings_2d(r.rows, r.columns, r.incoming), -7, lv::cluster()};
      find_all(c, p, "none");
      EXPECT_EQ(c.strings.rows(), 0);
      split_call s{lv::strings(r.incoming), -7, lv::cluster()};
      split(s, p, "none");
      EXPECT_EQ(s.fields.values(), texts{"none"});
    }
    EXPECT_EQ(standin_live_handles(), live) << "a string left past the array's size";
  }
}

TEST(StringArrays, NullArraysAreCountedOnly) {
  pattern p("(b)");
  int32_t count = -7;
  lv::string subject("abcb"), none("xyz");
  lv::cluster error;
  int64_t live = standin_live_handles();
  zorvat_find_all2(p, subject, 0, 0, 0, nullptr, &count, error.get());
  EXPECT_EQ(count, 2);
  zorvat_split2(p, subject, 0, 0, 0, 0, nullptr, &count, error.get());
  EXPECT_EQ(count, 3);
  zorvat_split2(p, none, 0, 0, 0, 0, nullptr, &count, error.get());
  EXPECT_EQ(count, 1);
  EXPECT_TRUE(error.clean());
  EXPECT_EQ(standin_live_handles(), live) << "a LabVIEW handle was made for nobody";
}

// The layout each LabVIEW gives an array of strings: pointer-sized elements
// after the dimension sizes, 8-byte ones aligned to 8.
TEST(StringArrays, TheLayoutOfThisPlatform) {
  EXPECT_EQ(sizeof(StringHandle), sizeof(void *));
  EXPECT_EQ(offsetof(ZorvatStringArray, elements), sizeof(void *) == 8 ? 8u : 4u);
  EXPECT_EQ(offsetof(ZorvatStringArray2D, elements), 8u);
  EXPECT_EQ(kLvTypePointer, sizeof(void *) == 8 ? 8 : 7);
  lv::strings one({"a", "bc"});
  EXPECT_EQ(one.values(), (texts{"a", "bc"}));
}

// Every refused resize, of the array or of a string it brought, and every
// refused DSNewHandle: the manager's code (2 for DSNewHandle), the array
// empty with every string disposed, the count 0, the latest match kept.
TEST(StringArrays, EveryRefusalLeavesTheArrayEmptyAndLeaksNothing) {
  pattern p("(\\w+)(!)?");
  const std::string subject = "alpha beta gamma delta epsilon zeta eta theta iota kappa";
  enum class refusal { resize, new_handle };
  for (refusal what : {refusal::resize, refusal::new_handle}) {
    for (bool splitting : {false, true}) {
      for (int32_t k = 1;; k++) {
        SCOPED_TRACE(std::string(what == refusal::resize ? "resize " : "DSNewHandle ") +
                     (splitting ? "split " : "find all ") + std::to_string(k));
        bool fired;
        lv::cluster error;
        int32_t count = -7;
        int64_t live = standin_live_handles();
        {
          lv::strings fields({"old", nullptr, "older"});
          lv::strings_2d strings(1, 3, {"old", nullptr, "older"});
          lv::string s(subject);
          int64_t resizes = standin_resize_calls(), made = standin_new_handle_calls();
          if (what == refusal::resize)
            standin_fail_resize(k, kManagerCode);
          else
            standin_fail_new_handle(k);
          if (splitting)
            zorvat_split2(p, s, 0, 0, 0, 0, fields, &count, error.get());
          else
            zorvat_find_all2(p, s, 0, 0, 0, strings, &count, error.get());
          fired = what == refusal::resize ? standin_resize_calls() - resizes >= k
                                          : standin_new_handle_calls() - made >= k;
          standin_fail_resize(0, 0);
          standin_fail_new_handle(0);
          if (fired) {
            EXPECT_EQ(error.status(), 1);
            EXPECT_EQ(error.code(), what == refusal::resize ? kManagerCode : 2);
            EXPECT_EQ(error.source(), splitting ? "zorvat_split2" : "zorvat_find_all2");
            EXPECT_EQ(count, 0);
            EXPECT_EQ(fields.count(), splitting ? 0 : 3);
            EXPECT_EQ(strings.rows() * strings.columns(), splitting ? 3 : 0);
            EXPECT_EQ(record_of(p).last.matched(), 1);
          } else {
            EXPECT_TRUE(error.clean()) << error.source();
            EXPECT_EQ(count, splitting ? 11 : 10);
            EXPECT_GT(k, 2);
          }
        }
        EXPECT_EQ(standin_live_handles(), live);
        if (!fired) break;
      }
    }
  }
}

// The one field after no match, when it cannot be written.
TEST(Fields, TheOneFieldRefused) {
  pattern p(",");
  for (bool new_handle : {false, true}) {
    SCOPED_TRACE(new_handle);
    int64_t live = standin_live_handles();
    {
      split_call c;
      if (new_handle)
        standin_fail_new_handle(1);
      else
        standin_fail_resize(1, kManagerCode);
      split(c, p, "no comma");
      standin_fail_resize(0, 0);
      standin_fail_new_handle(0);
      EXPECT_EQ(c.error.status(), 1);
      EXPECT_EQ(c.error.code(), new_handle ? 2 : kManagerCode);
      EXPECT_EQ(c.error.source(), "zorvat_split2");
      EXPECT_EQ(c.fields.count(), 0);
      EXPECT_EQ(c.count, 0);
    }
    EXPECT_EQ(standin_live_handles(), live);
  }
}

TEST(StringArrays, TheSteadyStateAllocatesNothing) {
  pattern p("([^,]*),?");
  std::string line;
  while (line.size() < 200) line += "field,12.5,";
  find_call f;
  split_call s;
  find_all(f, p, line);
  split(s, p, line);
  heap_hooks::scope heap;
  int64_t made = standin_new_handle_calls();
  find_all(f, p, line);
  split(s, p, line);
  EXPECT_EQ(heap.allocations(), 0);
  EXPECT_EQ(standin_new_handle_calls(), made) << "the strings fed back are reused";
}

// ---- against a plain pcre_exec loop over PCRE's own test input ----------------------------

// The loop the functions follow, written out plainly: pcredemo.c's, with
// the two \K faults of pcre2_substitute.
struct reference_result {
  int32_t error = 0;  // PCRE's result, or the code of a fault
  rows matches;
};

// The study data a plain caller of the exported pcre_exec passes: the
// library's recursion limit for this stack, without the library's bounds on
// the copies of subroutine calls, on group ends and on the whole call, which
// the plain loop is compared against.
const pcre_extra *plain_extra(pcre_extra *study, pcre_extra *local) {
  stack_safe_extra(study, local);
  local->flags &= ~(kPcreExtraChargeCopies | kPcreExtraChargeGroupEnds | kPcreExtraChargeSearch);
  return local;
}

reference_result reference_loop(pcre *code, pcre_extra *study, const std::string &subject,
                                int32_t start, int32_t options, bool utf8, bool crlf) {
  reference_result out;
  int captures = 0;
  pcre_fullinfo(code, study, PCRE_INFO_CAPTURECOUNT, &captures);
  std::vector<int> ovector(3 * (captures + 1));
  pcre_extra local;
  int32_t search_from = start;
  int rc = pcre_exec(code, plain_extra(study, &local), subject.data(), int(subject.size()), start,
                     options, ovector.data(), int(ovector.size()));
  for (;;) {
    if (rc == PCRE_ERROR_NOMATCH) return out;
    if (rc <= 0) {
      out.error = rc;
      return out;
    }
    if (ovector[1] < ovector[0] || ovector[0] < search_from) {
      out.error = ovector[1] < ovector[0] ? 1 : 2;
      return out;
    }
    ints row(ovector.begin(), ovector.begin() + 2 * (captures + 1));
    for (int i = 2 * rc; i < int(row.size()); i++) row[i] = -1;
    out.matches.push_back(row);
    int next_options = options;
    int from = ovector[1];
    if (ovector[0] == ovector[1]) {
      if (from == int(subject.size())) return out;
      next_options |= PCRE_NOTEMPTY_ATSTART | PCRE_ANCHORED;
    }
    search_from = from;
    rc = pcre_exec(code, plain_extra(study, &local), subject.data(), int(subject.size()), from,
                   next_options, ovector.data(), int(ovector.size()));
    if (rc == PCRE_ERROR_NOMATCH && next_options != options) {
      from++;
      if (crlf && from < int(subject.size()) && subject[from - 1] == '\r' && subject[from] == '\n')
        from++;
      else if (utf8)
        while (from < int(subject.size()) && (subject[from] & 0xC0) == 0x80) from++;
      search_from = from;
      rc = pcre_exec(code, plain_extra(study, &local), subject.data(), int(subject.size()), from,
                     options, ovector.data(), int(ovector.size()));
    }
  }
}

std::string reference_replace(const rows &matches, const std::string &subject, int group) {
  std::string out;
  size_t at = 0;
  for (const ints &m : matches) {
    out += subject.substr(at, size_t(m[0]) - at) + "<";
    if (m[2 * group] >= 0)
      out += subject.substr(size_t(m[2 * group]), size_t(m[2 * group + 1] - m[2 * group]));
    out += ">";
    at = size_t(m[1]);
  }
  return out + subject.substr(at);
}

// The matches as find all's strings and split's fields.
text_rows reference_strings(const rows &matches, const std::string &subject) {
  text_rows out;
  for (const ints &m : matches) {
    texts row;
    for (size_t i = 0; i < m.size(); i += 2)
      row.push_back(m[i] < 0 ? std::string()
                             : subject.substr(size_t(m[i]), size_t(m[i + 1] - m[i])));
    out.push_back(row);
  }
  return out;
}

texts reference_fields(const rows &matches, const std::string &subject) {
  texts out;
  size_t at = 0;
  for (const ints &m : matches) {
    out.push_back(subject.substr(at, size_t(m[0]) - at));
    at = size_t(m[1]);
  }
  out.push_back(subject.substr(at));
  return out;
}

// One pattern of a testinput file with its subjects, as pcretest reads them.
struct test_pattern {
  std::string text;
  int32_t options = 0;
  bool usable = true;
  struct subject {
    std::string bytes;
    int32_t options = 0;
    int32_t offset = 0;
  };
  std::vector<subject> subjects;
};

void append_utf8(std::string &out, uint32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

bool hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// pcretest's data escapes, those that make bytes or set the options this
// comparison can follow; false for a line with any other.
bool parse_subject(const std::string &line, bool utf8, test_pattern::subject *s) {
  size_t i = 0, n = line.size();
  while (i < n && std::isspace(static_cast<unsigned char>(line[i]))) i++;
  while (n > i && std::isspace(static_cast<unsigned char>(line[n - 1]))) n--;
  int notempty = 0;
  while (i < n) {
    char c = line[i++];
    if (c != '\\') {
      s->bytes += c;
      continue;
    }
    if (i >= n) break;
    c = line[i++];
    switch (c) {
      case 'a': s->bytes += '\a'; break;
      case 'b': s->bytes += '\b'; break;
      case 'e': s->bytes += '\x1b'; break;
      case 'f': s->bytes += '\f'; break;
      case 'n': s->bytes += '\n'; break;
      case 'r': s->bytes += '\r'; break;
      case 't': s->bytes += '\t'; break;
      case 'v': s->bytes += '\v'; break;
      case 'x': {
        uint32_t v = 0;
        if (i < n && line[i] == '{') {
          size_t close = line.find('}', i);
          if (close == std::string::npos || close >= n) return false;
          for (size_t k = i + 1; k < close; k++) {
            if (!hex(line[k])) return false;
            v = v * 16 + uint32_t(std::stoi(std::string(1, line[k]), nullptr, 16));
          }
          i = close + 1;
          if (utf8)
            append_utf8(s->bytes, v);
          else if (v < 256)
            s->bytes += char(v);
          else
            return false;
        } else {
          for (int k = 0; k < 2 && i < n && hex(line[i]); k++, i++)
            v = v * 16 + uint32_t(std::stoi(std::string(1, line[i]), nullptr, 16));
          s->bytes += char(v);
        }
        break;
      }
      case 'A': s->options |= PCRE_ANCHORED; break;
      case 'B': s->options |= PCRE_NOTBOL; break;
      case 'Z': s->options |= PCRE_NOTEOL; break;
      case 'Y': s->options |= PCRE_NO_START_OPTIMIZE; break;
      case 'N': notempty++; break;
      case '>': {
        int v = 0;
        while (i < n && std::isdigit(static_cast<unsigned char>(line[i])))
          v = v * 10 + (line[i++] - '0');
        s->offset = v;
        break;
      }
      default:
        if (c >= '0' && c <= '7') {
          uint32_t v = uint32_t(c - '0');
          for (int k = 0; k < 2 && i < n && line[i] >= '0' && line[i] <= '7'; k++, i++)
            v = v * 8 + uint32_t(line[i] - '0');
          if (v > 255) return false;
          s->bytes += char(v);
        } else if (std::isalnum(static_cast<unsigned char>(c))) {
          return false;  // a control escape this comparison does not follow
        } else {
          s->bytes += c;
        }
    }
  }
  if (notempty == 1) s->options |= PCRE_NOTEMPTY;
  if (notempty > 1) s->options |= PCRE_NOTEMPTY_ATSTART;
  return true;
}

// Modifiers that change what matches, mapped; modifiers that only change
// what pcretest prints are skipped; any other makes the pattern unusable.
bool parse_modifiers(const std::string &text, int32_t *options) {
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    switch (c) {
      case 'i': *options |= PCRE_CASELESS; break;
      case 'm': *options |= PCRE_MULTILINE; break;
      case 's': *options |= PCRE_DOTALL; break;
      case 'x': *options |= PCRE_EXTENDED; break;
      case 'A': *options |= PCRE_ANCHORED; break;
      case 'E': *options |= PCRE_DOLLAR_ENDONLY; break;
      case 'J': *options |= PCRE_DUPNAMES; break;
      case 'N': *options |= PCRE_NO_AUTO_CAPTURE; break;
      case 'U': *options |= PCRE_UNGREEDY; break;
      case 'W': *options |= PCRE_UCP; break;
      case 'X': *options |= PCRE_EXTRA; break;
      case 'Y': *options |= PCRE_NO_START_OPTIMIZE; break;
      case 'f': *options |= PCRE_FIRSTLINE; break;
      case '8': *options |= PCRE_UTF8; break;
      case 'O': *options |= PCRE_NO_AUTO_POSSESS; break;
      case 'S':
        while (i + 1 < text.size() &&
               (text[i + 1] == '+' || text[i + 1] == '-' || text[i + 1] == '!'))
          i++;
        break;
      case 'D':
      case 'I':
      case 'G':
      case 'g':
      case 'M':
      case 'B':
      case 'K':
      case 'Z':
      case '+':
      case ' ':
      case '\r': break;
      case '<': {
        size_t close = text.find('>', i);
        if (close == std::string::npos) return false;
        std::string name = text.substr(i + 1, close - i - 1);
        if (name == "cr")
          *options |= PCRE_NEWLINE_CR;
        else if (name == "lf")
          *options |= PCRE_NEWLINE_LF;
        else if (name == "crlf")
          *options |= PCRE_NEWLINE_CRLF;
        else if (name == "any")
          *options |= PCRE_NEWLINE_ANY;
        else if (name == "anycrlf")
          *options |= PCRE_NEWLINE_ANYCRLF;
        else if (name == "bsr_anycrlf")
          *options |= PCRE_BSR_ANYCRLF;
        else if (name == "bsr_unicode")
          *options |= PCRE_BSR_UNICODE;
        else
          return false;
        i = close;
        break;
      }
      default: return false;
    }
  }
  return true;
}

std::vector<test_pattern> read_testinput(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<test_pattern> out;
  std::string line;
  while (std::getline(in, line)) {
    size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) continue;
    // A pattern: its delimiter, then the text up to the next unescaped
    // delimiter, over as many lines as it takes.
    char delimiter = line[first];
    if (std::isalnum(static_cast<unsigned char>(delimiter)) || delimiter == '\\') continue;
    test_pattern p;
    std::string text = line.substr(first + 1);
    size_t end = std::string::npos;
    for (;;) {
      for (size_t k = 0; k < text.size(); k++) {
        if (text[k] == '\\') {
          k++;
        } else if (text[k] == delimiter) {
          end = k;
          break;
        }
      }
      if (end != std::string::npos || !std::getline(in, line)) break;
      text += "\n" + line;
    }
    if (end == std::string::npos) break;
    p.text = text.substr(0, end);
    p.usable = parse_modifiers(text.substr(end + 1), &p.options);
    // Its subjects, to the next blank line.
    while (std::getline(in, line) && line.find_first_not_of(" \t\r") != std::string::npos) {
      test_pattern::subject s;
      if (parse_subject(line, (p.options & PCRE_UTF8) != 0, &s)) p.subjects.push_back(s);
    }
    if (p.usable && p.text.find('\0') == std::string::npos) out.push_back(p);
  }
  return out;
}

bool crlf_newline(pcre *code, int32_t match_options) {
  unsigned long options = 0;
  pcre_fullinfo(code, nullptr, PCRE_INFO_OPTIONS, &options);
  unsigned long newline = match_options & 0x00700000;
  if (newline == 0) newline = options & 0x00700000;
  if (newline == 0) {
    int built = 0;
    pcre_config(PCRE_CONFIG_NEWLINE, &built);
    return built == 3338 || built < 0;
  }
  return newline == PCRE_NEWLINE_CRLF || newline == PCRE_NEWLINE_ANY ||
         newline == PCRE_NEWLINE_ANYCRLF;
}

int32_t library_code(int32_t reference_error) {
  if (reference_error == 1 || reference_error == 2) return -65307;
  return engine_result_entry(reference_error).code;
}

TEST(AgainstPlainLoop, PcreTestInput) {
  int64_t patterns = 0, subjects = 0, matches = 0;
  for (const char *file : {"testinput1", "testinput2", "testinput4", "testinput5", "testinput6"}) {
    SCOPED_TRACE(file);
    std::vector<test_pattern> all = read_testinput(std::string(ZORVAT_PCRE_TESTDATA) + "/" + file);
    ASSERT_GT(all.size(), 50u) << "read nothing from " << file;
    for (const test_pattern &tp : all) {
      const char *message = nullptr;
      int offset = 0;
      pcre *code = pcre_compile(tp.text.c_str(), tp.options, &message, &offset, nullptr);
      if (code == nullptr) continue;
      pcre_extra *study = pcre_study(code, 0, &message);
      unsigned long info = 0;
      pcre_fullinfo(code, nullptr, PCRE_INFO_OPTIONS, &info);
      bool utf8 = (info & PCRE_UTF8) != 0;
      int captures = 0;
      pcre_fullinfo(code, nullptr, PCRE_INFO_CAPTURECOUNT, &captures);
      pattern handle(tp.text, 0, tp.options);
      patterns++;
      for (const test_pattern::subject &s : tp.subjects) {
        if (s.offset > int32_t(s.bytes.size())) continue;
        SCOPED_TRACE(tp.text + " over \"" + s.bytes + "\"");
        subjects++;
        reference_result want = reference_loop(code, study, s.bytes, s.offset, s.options, utf8,
                                               crlf_newline(code, s.options));
        all_call got;
        exec_all(got, handle, s.bytes, s.offset, s.options);
        replace_call replaced;
        int group = captures > 0 ? 1 : 0;
        replace(replaced, handle, s.bytes, group ? "<$1>" : "<$0>", 0, s.offset, s.options);
        find_call found;
        find_all(found, handle, s.bytes, s.offset, s.options);
        split_call cut;
        split(cut, handle, s.bytes, 0, s.offset, s.options);
        bool recursion = want.error == PCRE_ERROR_RECURSIONLIMIT ||
                         got.error.code() == ZORVAT_ERR_RECURSION_LIMIT;
        if (recursion) continue;  // each side measures its own stack
        if (want.error != 0) {
          EXPECT_EQ(got.error.code(), library_code(want.error));
          EXPECT_EQ(replaced.error.code(), library_code(want.error));
          EXPECT_EQ(found.error.code(), library_code(want.error));
          EXPECT_EQ(cut.error.code(), library_code(want.error));
          EXPECT_EQ(got.count, 0);
          EXPECT_EQ(found.count, 0);
          EXPECT_EQ(cut.count, 0);
          continue;
        }
        matches += int64_t(want.matches.size());
        EXPECT_EQ(got.offsets.rows_values(), want.matches);
        EXPECT_EQ(got.count, int32_t(want.matches.size()));
        EXPECT_EQ(got.error.code(), want.matches.empty() ? 65303 : 0) << got.error.source();
        EXPECT_TRUE(replaced.error.clean()) << replaced.error.source();
        EXPECT_EQ(replaced.result.text(), reference_replace(want.matches, s.bytes, group));
        EXPECT_EQ(replaced.count, int32_t(want.matches.size()));
        EXPECT_EQ(found.strings.rows_values(), reference_strings(want.matches, s.bytes));
        EXPECT_EQ(found.count, int32_t(want.matches.size()));
        EXPECT_EQ(found.error.code(), want.matches.empty() ? 65303 : 0) << found.error.source();
        EXPECT_EQ(cut.fields.values(), reference_fields(want.matches, s.bytes));
        EXPECT_EQ(cut.count, int32_t(want.matches.size() + 1));
        EXPECT_TRUE(cut.error.clean()) << cut.error.source();
      }
      pcre_free_study(study);
      pcre_free(code);
    }
  }
  std::printf("compared %lld patterns, %lld subjects, %lld matches\n",
              static_cast<long long>(patterns), static_cast<long long>(subjects),
              static_cast<long long>(matches));
  EXPECT_GT(matches, 1000);
}

// PCRE's test patterns through zorvat_exec: the bound on the copies of
// subroutine calls refuses none of them, and each gives what the exported
// pcre_exec, without that bound, gives with the same vector.
TEST(CopyBound, PcreTestInputIsNotRefused) {
  int64_t subjects = 0, matches = 0;
  for (const char *file : {"testinput1", "testinput2", "testinput4", "testinput5", "testinput6"}) {
    SCOPED_TRACE(file);
    std::vector<test_pattern> all = read_testinput(std::string(ZORVAT_PCRE_TESTDATA) + "/" + file);
    ASSERT_GT(all.size(), 50u) << "read nothing from " << file;
    for (const test_pattern &tp : all) {
      const char *message = nullptr;
      int offset = 0;
      pcre *code = pcre_compile(tp.text.c_str(), tp.options, &message, &offset, nullptr);
      if (code == nullptr) continue;
      pcre_extra *study = pcre_study(code, 0, &message);
      int captures = 0;
      pcre_fullinfo(code, nullptr, PCRE_INFO_CAPTURECOUNT, &captures);
      pattern handle(tp.text, 0, tp.options);
      for (const test_pattern::subject &s : tp.subjects) {
        if (s.offset > int32_t(s.bytes.size())) continue;
        SCOPED_TRACE(tp.text + " over \"" + s.bytes + "\"");
        subjects++;
        std::vector<int> ovector(3 * (captures + 1));
        pcre_extra local;
        int want = pcre_exec(code, plain_extra(study, &local), s.bytes.data(), int(s.bytes.size()),
                             s.offset, s.options, ovector.data(), int(ovector.size()));
        lv::string subject(s.bytes);
        lv::int32s starts, ends;
        lv::cluster error;
        zorvat_exec2(handle, subject, s.offset, 0, s.options, starts, ends, error.get());
        if (want == PCRE_ERROR_RECURSIONLIMIT || error.code() == ZORVAT_ERR_RECURSION_LIMIT)
          continue;  // each side measures its own stack
        if (want == PCRE_ERROR_MATCHLIMIT) continue;
        EXPECT_NE(error.code(), -65308) << error.source();
        if (want > 0) {
          matches++;
          ASSERT_TRUE(error.clean()) << error.source();
          EXPECT_EQ(starts.values().at(0), ovector[0]);
          EXPECT_EQ(ends.values().at(0), ovector[1]);
        } else if (want == PCRE_ERROR_NOMATCH) {
          EXPECT_EQ(error.code(), 65303) << error.source();
        }
      }
      pcre_free_study(study);
      pcre_free(code);
    }
  }
  std::printf("matched %lld subjects with zorvat_exec, %lld matches\n",
              static_cast<long long>(subjects), static_cast<long long>(matches));
  EXPECT_GT(matches, 1000);
}

// PCRE's test patterns through the library's DFA path: its work bound
// refuses none of them, and each gives what PCRE's own, unbounded DFA
// matcher gives with the same buffers.
TEST(DfaBound, PcreTestInputIsNotRefused) {
  int64_t subjects = 0, matches = 0;
  for (const char *file : {"testinput1", "testinput2", "testinput4", "testinput5", "testinput6",
                           "testinput8", "testinput9", "testinput10"}) {
    SCOPED_TRACE(file);
    std::vector<test_pattern> all = read_testinput(std::string(ZORVAT_PCRE_TESTDATA) + "/" + file);
    ASSERT_GT(all.size(), 50u) << "read nothing from " << file;
    for (const test_pattern &tp : all) {
      const char *message = nullptr;
      int offset = 0;
      pcre *code = pcre_compile(tp.text.c_str(), tp.options, &message, &offset, nullptr);
      if (code == nullptr) continue;
      pcre_extra *study = pcre_study(code, 0, &message);
      pattern handle(tp.text, 0, tp.options);
      for (const test_pattern::subject &s : tp.subjects) {
        if (s.offset > int32_t(s.bytes.size())) continue;
        SCOPED_TRACE(tp.text + " over \"" + s.bytes + "\"");
        subjects++;
        constexpr int kSlots = 25, kWorkspace = 1000;
        int ovector[3 * kSlots];
        int workspace[kWorkspace];
        int want = pcre_dfa_exec(code, study, s.bytes.data(), int(s.bytes.size()), s.offset,
                                 s.options, ovector, 3 * kSlots, workspace, kWorkspace);
        lv::string subject(s.bytes);
        lv::int32s starts, ends;
        lv::cluster error;
        zorvat_dfa_exec2(handle, subject, s.offset, 0, s.options, kSlots, kWorkspace, starts, ends,
                         error.get());
        EXPECT_NE(error.code(), -65308) << error.source();
        if (error.code() == ZORVAT_ERR_RECURSION_LIMIT) continue;  // the stack, not the bound
        if (want > 0) {
          matches++;
          ASSERT_TRUE(error.clean()) << error.source();
          EXPECT_EQ(starts.values().at(0), ovector[0]);
          EXPECT_EQ(ends.values().at(0), ovector[1]);
        } else if (want == PCRE_ERROR_NOMATCH) {
          EXPECT_EQ(error.code(), 65303) << error.source();
        }
      }
      pcre_free_study(study);
      pcre_free(code);
    }
  }
  std::printf("matched %lld subjects with the DFA matcher, %lld matches\n",
              static_cast<long long>(subjects), static_cast<long long>(matches));
  EXPECT_GT(matches, 1000);
}

}  // namespace

namespace {

// The guide's worked examples, node by node.
TEST(GuideExamples, SplitACsvLineAndSwapTwoWords) {
  {
    pattern p("(?:^|,)([^,]*)");
    const std::string line = "id,name,,42";
    all_call c;
    exec_all(c, p, line);
    EXPECT_EQ(c.offsets.rows_values(),
              (rows{{0, 2, 0, 2}, {2, 7, 3, 7}, {7, 8, 8, 8}, {8, 11, 9, 11}}));
    std::vector<std::string> fields;
    for (const ints &r : c.offsets.rows_values()) fields.push_back(line.substr(r[2], r[3] - r[2]));
    EXPECT_EQ(fields, (std::vector<std::string>{"id", "name", "", "42"}));
    pattern comma(",");
    all_call commas;
    exec_all(commas, comma, line);
    EXPECT_EQ(commas.offsets.rows_values(), (rows{{2, 3}, {7, 8}, {8, 9}}));
  }
  pattern p("(?<first>\\w+) (?<second>\\w+)");
  replace_call c;
  replace(c, p, "hello world, good day", "${second} ${first}");
  EXPECT_EQ(c.result.text(), "world hello, day good");
  EXPECT_EQ(c.count, 2);
  lv::string name("first"), out;
  lv::cluster error;
  zorvat_get_named_substring(p, name, out, error.get());
  EXPECT_EQ(out.text(), "good");
  replace_call once;
  replace(once, p, "hello world, good day", "$2 $1", 1);
  EXPECT_EQ(once.result.text(), "world hello, good day");
}

}  // namespace

namespace {

TEST(GuideExamples, EveryMatchAsTextAndALineCutIntoFields) {
  {
    pattern p("(\\w+)=(\\d+)?");
    find_call c;
    find_all(c, p, "a=1, b=, c=30");
    EXPECT_TRUE(c.error.clean());
    EXPECT_EQ(c.strings.rows_values(),
              (text_rows{{"a=1", "a", "1"}, {"b=", "b", ""}, {"c=30", "c", "30"}}));
    EXPECT_EQ(c.count, 3);
  }
  pattern p("\\s*,\\s*");
  split_call c;
  split(c, p, "id, name,,42 ,");
  EXPECT_TRUE(c.error.clean());
  EXPECT_EQ(c.fields.values(), (texts{"id", "name", "", "42", ""}));
  EXPECT_EQ(c.count, 5);
  split_call two;
  split(two, p, "id, name,,42 ,", 2);
  EXPECT_EQ(two.fields.values(), (texts{"id", "name", ",42 ,"}));
}

}  // namespace
