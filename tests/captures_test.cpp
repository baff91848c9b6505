// Reading captures of a handle's latest match again, by number and by group
// name, and the one-shot match, through the exported functions and the
// stand-in run-time.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <ostream>
#include <string>

#include "engine/pcre.h"
#include "entry_points.h"
#include "entry_values.h"
#include "heap_hooks.h"
#include "lv.h"
#include "match_fixture.h"

namespace {

constexpr int32_t kKeep = ZORVAT_KEEP_SUBJECT;
constexpr int32_t kWarn = ZORVAT_NOMATCH_WARNING;

constexpr const char *kByIndex = "zorvat_get_substring_by_index";
constexpr const char *kByIndexBa = "zorvat_get_substring_by_index_ba";
constexpr const char *kFromSubject = "zorvat_get_substring_from_subject";
constexpr const char *kNamedIndex = "zorvat_get_named_substring_index";
constexpr const char *kOneShot = "zorvat_regex_string";

// One byte longer than PCRE lets a group name be.
constexpr const char *kLongName = "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn";

constexpr const char *kInvalidIndex = "invalid capture index";
constexpr const char *kUnset = "substring index not available";
constexpr const char *kPastEnd = "invalid offset past match";
constexpr const char *kReversed = "capture ends before its start";
constexpr const char *kNoMatch = "no match";
constexpr const char *kNoSubject = "no subject string";
constexpr const char *kEmptySubject = "empty subject string";

using compiled = fixture::pattern;

// The code the match left in its cluster.
int32_t match(zorvat_handle handle, const std::string &subject, int32_t flags = 0,
              int32_t options = 0) {
  lv::string text(subject);
  lv::int32s starts, ends;
  lv::cluster error;
  zorvat_exec2(handle, text, 0, flags, options, starts, ends, error.get());
  return error.code();
}

int32_t dfa_match(zorvat_handle handle, const std::string &subject, int32_t flags,
                  int32_t options = 0, int32_t slots = 0) {
  lv::string text(subject);
  lv::int32s starts, ends;
  lv::cluster error;
  zorvat_dfa_exec2(handle, text, 0, flags, options, slots, 0, starts, ends, error.get());
  return error.code();
}

// A cluster and the text of the outputs, a split's three joined by '|'.
struct outcome {
  uint8_t status;
  int32_t code;
  std::string source;
  std::string text;
  bool operator==(const outcome &o) const {
    return status == o.status && code == o.code && source == o.source && text == o.text;
  }
};

std::ostream &operator<<(std::ostream &out, const outcome &o) {
  return out << "{status " << int(o.status) << ", code " << o.code << ", \"" << o.source << "\", \""
             << o.text << "\"}";
}

// What a row expects; the source is built with the name of the body that
// reports.
struct expected {
  uint8_t status;
  int32_t code;
  const char *message;  // null: the name alone
  std::string text;
  outcome as(const char *name) const {
    if (code == 0) return {0, 0, "", text};
    return {status, code, message ? std::string(name) + ": " + message : name, text};
  }
};

expected ok(const std::string &text) { return {0, 0, nullptr, text}; }
expected fails(int32_t code, const char *message, const std::string &text = "") {
  return {1, code, message, text};
}
expected warns(int32_t code, const char *message, const std::string &text = "") {
  return {0, code, message, text};
}

outcome result(const lv::cluster &error, const std::string &text) {
  return {error.status(), error.code(), error.source(), text};
}

std::string joined(const lv::bytes &a, const lv::bytes &b, const lv::bytes &c) {
  return a.text() + "|" + b.text() + "|" + c.text();
}

// ---- The index forms ---------------------------------------------------------

// One retrieval by number, its second names included, with outputs that
// start out holding text so that emptying shows.
struct index_form {
  const char *exported;
  const char *reports_as;
  enum { kept, split, given } kind;
  std::function<std::string(zorvat_handle, int32_t, StringHandle, ErrorCluster *)> call;
};

const index_form kIndexForms[] = {
    {"zorvat_get_substring_by_index", kByIndex, index_form::kept,
     [](zorvat_handle h, int32_t i, StringHandle, ErrorCluster *e) {
       lv::string out("old");
       zorvat_get_substring_by_index(h, i, out, e);
       return out.text();
     }},
    {"zorvat_get_named_substring_by_index", kByIndex, index_form::kept,
     [](zorvat_handle h, int32_t i, StringHandle, ErrorCluster *e) {
       lv::string out("old");
       zorvat_get_named_substring_by_index(h, i, out, e);
       return out.text();
     }},
    {"zorvat_get_substring_by_index_ba", kByIndexBa, index_form::split,
     [](zorvat_handle h, int32_t i, StringHandle, ErrorCluster *e) {
       lv::bytes before("B"), capture("C"), after("A");
       zorvat_get_substring_by_index_ba(h, i, before, capture, after, e);
       return joined(before, capture, after);
     }},
    {"zorvat_get_substring_from_subject", kFromSubject, index_form::given,
     [](zorvat_handle h, int32_t i, StringHandle s, ErrorCluster *e) {
       lv::string out("old");
       zorvat_get_substring_from_subject(h, s, i, out, e);
       return out.text();
     }},
    {"zorvat_get_substring", kFromSubject, index_form::given,
     [](zorvat_handle h, int32_t i, StringHandle s, ErrorCluster *e) {
       lv::string out("old");
       zorvat_get_substring(h, s, i, out, e);
       return out.text();
     }},
};

struct index_row {
  const char *what;
  const char *pattern;
  int32_t compile_flags;
  const char *subject;  // null: no match runs, the handle is new
  bool dfa;
  int32_t match_flags;
  int32_t index;
  const char *given;  // the from-subject forms' subject; null: a null handle
  expected kept;      // zorvat_get_substring_by_index
  expected split;     // zorvat_get_substring_by_index_ba
  expected from;      // zorvat_get_substring_from_subject
};

TEST(ByIndex, ChecksInOrderInEveryForm) {
  const char *abc = "(a)(b)?c";  // over "xac": (1,3), (1,2), unset
  const index_row rows[] = {
      {"whole match", abc, kKeep, "xac", false, 0, 0, "xac", ok("ac"), ok("x|ac|"), ok("ac")},
      {"group", abc, kKeep, "xac", false, 0, 1, "xac", ok("a"), ok("x|a|c"), ok("a")},
      {"group that took no part", abc, kKeep, "xac", false, 0, 2, "xac", fails(-65307, kUnset),
       fails(-65307, kUnset, "||"), fails(-65307, kUnset)},
      {"index past the last", abc, kKeep, "xac", false, 0, 3, "xac", fails(-65307, kInvalidIndex),
       fails(-65307, kInvalidIndex, "||"), fails(-65307, kInvalidIndex)},
      {"negative index", abc, kKeep, "xac", false, 0, -1, "xac", fails(-65307, kInvalidIndex),
       fails(-65307, kInvalidIndex, "||"), fails(-65307, kInvalidIndex)},
      {"empty capture", "(a*)c", kKeep, "c", false, 0, 1, "c", ok(""), ok("||c"), ok("")},
      {"later group after backtracking", "(a)|(b)", kKeep, "b", false, 0, 2, "b", ok("b"),
       ok("|b|"), ok("b")},
      {"another subject of enough length", abc, kKeep, "xac", false, 0, 0, "yyy", ok("ac"),
       ok("x|ac|"), ok("yy")},
      {"given subject too short", abc, kKeep, "xac", false, 0, 0, "xa", ok("ac"), ok("x|ac|"),
       fails(-65307, kPastEnd)},
      {"null given subject", abc, kKeep, "xac", false, 0, 0, nullptr, ok("ac"), ok("x|ac|"),
       fails(-65307, kPastEnd)},
      {"no subject kept", abc, 0, "xac", false, 0, 1, "xac", fails(-65318, kNoSubject),
       fails(-65318, kNoSubject, "||"), ok("a")},
      {"no subject kept, before the match flag", abc, 0, "zz", false, 0, 0, "zz",
       fails(-65318, kNoSubject), fails(-65318, kNoSubject, "||"), fails(-65303, kNoMatch)},
      {"empty subject kept, before the match flag", "(a)", kKeep, "", false, 0, 0, "",
       warns(65318, kEmptySubject), warns(65318, kEmptySubject, "||"), fails(-65303, kNoMatch)},
      {"empty subject kept and matched", "(a*)", kKeep, "", false, 0, 0, "",
       warns(65318, kEmptySubject), warns(65318, kEmptySubject, "||"), ok("")},
      {"no match", abc, kKeep, "zz", false, 0, 0, "zz", fails(-65303, kNoMatch),
       fails(-65303, kNoMatch, "zz||"), fails(-65303, kNoMatch)},
      {"no match, warning flag at compile", abc, kKeep | kWarn, "zz", false, 0, 0, "zz",
       warns(65303, kNoMatch), warns(65303, kNoMatch, "zz||"), warns(65303, kNoMatch)},
      {"no match, warning flag at the match", abc, kKeep, "zz", false, kWarn, 0, "zz",
       warns(65303, kNoMatch), warns(65303, kNoMatch, "zz||"), warns(65303, kNoMatch)},
      {"new handle, warning flag at compile", abc, kWarn, nullptr, false, 0, 0, "zz",
       fails(-65318, kNoSubject), fails(-65318, kNoSubject, "||"), warns(65303, kNoMatch)},
      {"new handle", abc, 0, nullptr, false, 0, 0, "zz", fails(-65318, kNoSubject),
       fails(-65318, kNoSubject, "||"), fails(-65303, kNoMatch)},
      {"capture ends before its start", "(?=ab\\K)", kKeep, "ab", false, 0, 0, "ab",
       fails(-65307, kReversed), fails(-65307, kReversed, "||"), fails(-65307, kReversed)},
      // (4, 2): reversed in the kept "abcd", and past the end of a given "a"
      // too, where the end is checked first.
      {"reversed, and past a shorter given subject", "ab(?=cd\\K)", kKeep, "abcd", false, 0, 0, "a",
       fails(-65307, kReversed), fails(-65307, kReversed, "||"), fails(-65307, kPastEnd)},
      // After a DFA match the pairs are its alternatives, longest first; the
      // pairs past its result are unset, the ovector has 25 slots.
      {"dfa longest", "a|ab", kKeep, "ab", true, 0, 0, "ab", ok("ab"), ok("|ab|"), ok("ab")},
      {"dfa shorter", "a|ab", kKeep, "ab", true, 0, 1, "ab", ok("a"), ok("|a|b"), ok("a")},
      {"dfa past its result", "a|ab", kKeep, "ab", true, 0, 2, "ab", fails(-65307, kUnset),
       fails(-65307, kUnset, "||"), fails(-65307, kUnset)},
      {"dfa last slot", "a|ab", kKeep, "ab", true, 0, 24, "ab", fails(-65307, kUnset),
       fails(-65307, kUnset, "||"), fails(-65307, kUnset)},
      {"dfa past the ovector", "a|ab", kKeep, "ab", true, 0, 25, "ab", fails(-65307, kInvalidIndex),
       fails(-65307, kInvalidIndex, "||"), fails(-65307, kInvalidIndex)},
  };
  for (const index_row &r : rows) {
    SCOPED_TRACE(r.what);
    heap_hooks::scope heap;
    {
      compiled p(r.pattern, r.compile_flags);
      if (r.subject != nullptr) {
        if (r.dfa)
          dfa_match(p, r.subject, r.match_flags);
        else
          match(p, r.subject, r.match_flags);
      }
      lv::string given(r.given != nullptr ? r.given : "");
      StringHandle given_handle = r.given != nullptr ? given.handle() : nullptr;
      int64_t allocations = heap.allocations();
      for (const index_form &f : kIndexForms) {
        SCOPED_TRACE(f.exported);
        const expected &e = f.kind == index_form::kept    ? r.kept
                            : f.kind == index_form::split ? r.split
                                                          : r.from;
        lv::cluster error;
        std::string text = f.call(p, r.index, given_handle, error.get());
        EXPECT_EQ(result(error, text), e.as(f.reports_as));
      }
      // Retrieval only reads the record.
      EXPECT_EQ(heap.allocations(), allocations);
    }
    EXPECT_EQ(heap.live(), 0);
  }
}

// The one-word forms take the library flags in bits 28-31 of their options
// word: ZORVAT_KEEP_SUBJECT there keeps the subject for retrieval exactly as
// the two-word forms' flags word does, and without it nothing is kept.
TEST(ByIndex, TheOneWordFormsKeepTheSubjectFromTheirTopBits) {
  int forms = 0;
  for (const entry::entry_point &ep : entry::kEntryPoints) {
    if (ep.what != entry::kind::match || !ep.one_word) continue;
    forms++;
    for (int32_t flags : {0, kKeep}) {
      SCOPED_TRACE(std::string(ep.name) + (flags != 0 ? ", keep flag" : ", no flag"));
      compiled p("(b)c");
      lv::string subject("abcd");
      entry::inputs in;
      in.handle = p;
      in.subject = subject;
      in.flags = flags;
      entry::values written;
      entry::outputs out = written.handles();
      lv::cluster matching;
      ep.call(in, out, matching.get());
      ASSERT_TRUE(matching.clean()) << matching.source();
      lv::string text("old");
      lv::cluster error;
      zorvat_get_substring_by_index(p, 0, text, error.get());
      if (flags != 0) {
        EXPECT_EQ(result(error, text.text()), ok("bc").as(kByIndex));
      } else {
        EXPECT_EQ(result(error, text.text()), fails(-65318, kNoSubject).as(kByIndex));
      }
    }
  }
  EXPECT_EQ(forms, 6) << "offsets, substring and split, backtracking and DFA";
}

TEST(ByIndex, CommonFrameForEveryForm) {
  compiled p("(a)", kKeep);
  match(p, "a");
  heap_hooks::scope heap;
  for (const index_form &f : kIndexForms) {
    SCOPED_TRACE(f.exported);
    lv::string given("a");
    // An incoming error: outputs emptied, nothing else looked at or written.
    int64_t resizes = standin_resize_calls();
    lv::cluster earlier(1, 7, "earlier");
    std::string text = f.call(1, 0, given, earlier.get());
    std::string emptied = f.kind == index_form::split ? "||" : "";
    EXPECT_EQ(result(earlier, text), (outcome{1, 7, "earlier", emptied}));
    EXPECT_EQ(standin_resize_calls(), resizes);
    // Not a live handle: the bare name of the body.
    lv::cluster error;
    text = f.call(1, 0, given, error.get());
    EXPECT_EQ(result(error, text), (outcome{1, -65317, f.reports_as, emptied}));
  }
  EXPECT_EQ(heap.allocations(), 0);
}

TEST(ByIndex, IncomingWarningStaysAndYieldsOnlyToAnError) {
  compiled kept("(a)", kKeep);
  match(kept, "a");
  compiled empty("(a)", kKeep);
  match(empty, "");
  struct row {
    zorvat_handle handle;
    int32_t index;
    outcome after;
  };
  const row rows[] = {
      {kept, 1, {0, 65312, "earlier", "a"}},  // success leaves it
      {empty, 0, {0, 65312, "earlier", ""}},  // a warning is not written
      {kept, 2, {1, -65307, std::string(kByIndex) + ": " + kInvalidIndex, ""}},
  };
  for (const row &r : rows) {
    lv::cluster error(0, 65312, "earlier");
    lv::string out("old");
    zorvat_get_substring_by_index(r.handle, r.index, out, error.get());
    EXPECT_EQ(result(error, out.text()), r.after);
  }
}

TEST(ByIndex, RefusedResizesReportTheManagerCode) {
  struct row {
    const char *what;
    const char *subject;  // "(a)b" is matched over it
    int32_t fail_at;      // the k-th resize of the retrieval
    int kind;             // index_form kind
    outcome after;
  };
  const row rows[] = {
      {"substring", "xab", 1, index_form::kept, {1, kManagerCode, kByIndex, ""}},
      {"given subject", "xab", 1, index_form::given, {1, kManagerCode, kFromSubject, ""}},
      // capture, before, after: any refusal empties all three.
      {"split capture", "xab", 1, index_form::split, {1, kManagerCode, kByIndexBa, "||"}},
      {"split before", "xab", 2, index_form::split, {1, kManagerCode, kByIndexBa, "||"}},
      {"split after", "xab", 3, index_form::split, {1, kManagerCode, kByIndexBa, "||"}},
      // After no match a refused before leaves the three as they came.
      {"split after no match", "zz", 1, index_form::split, {1, kManagerCode, kByIndexBa, "B|C|A"}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    heap_hooks::scope heap;
    {
      compiled p("(a)b", kKeep);
      match(p, r.subject);
      lv::string given(r.subject);
      for (const index_form &f : kIndexForms) {
        if (f.kind != r.kind) continue;
        SCOPED_TRACE(f.exported);
        lv::cluster error;
        standin_fail_resize(r.fail_at, kManagerCode);
        std::string text = f.call(p, 1, given, error.get());
        standin_fail_resize(0, 0);
        EXPECT_EQ(result(error, text), r.after);
      }
    }
    EXPECT_EQ(heap.live(), 0);
  }
}

TEST(ByIndex, NoOvectorLeftByAFailedResizeIsAnInvalidIndex) {
  // A DFA call whose ovector cannot be allocated leaves none, and the match
  // flag of the earlier match standing.
  heap_hooks::scope heap;
  {
    compiled p("(a)b", kKeep);
    match(p, "ab");
    heap.fail_at(1);
    EXPECT_EQ(dfa_match(p, "ab", kKeep, 0, 1000), 2);
    for (const index_form &f : kIndexForms) {
      SCOPED_TRACE(f.exported);
      lv::cluster error;
      lv::string given("ab");
      f.call(p, 0, given, error.get());
      EXPECT_EQ(error.code(), -65307);
      EXPECT_EQ(error.source(), std::string(f.reports_as) + ": " + kInvalidIndex);
    }
  }
  EXPECT_EQ(heap.live(), 0);
}

// A match whose subject copy cannot be made reports 42. On a handle that
// kept a subject before, the handle still counts its subject as kept,
// without the copy, so retrieval reads an empty subject (the warning 65318);
// on a fresh one there is none (-65318). Both as the guide says.
TEST(ByIndex, AFailedSubjectCopyReadsBackAsTheGuideSays) {
  struct row {
    const char *earlier;  // a kept match before the failing one, or none
    int32_t code;
    uint8_t status;
    const char *message;
  };
  const row rows[] = {{nullptr, -65318, 1, kNoSubject},
                      {"zz", 65318, 0, kEmptySubject},
                      {"ab", 65318, 0, kEmptySubject}};
  heap_hooks::scope heap;
  for (const row &r : rows) {
    SCOPED_TRACE(r.earlier != nullptr ? r.earlier : "fresh handle");
    bool reached = false;
    for (int64_t k = 1; k <= 10 && !reached; k++) {
      compiled p("(a)b", kKeep);
      if (r.earlier != nullptr) match(p, r.earlier);
      heap.fail_at(k);
      int32_t code = match(p, std::string(64, 'x') + "ab");
      heap.fail_at(0);
      if (code != 42) continue;
      reached = true;
      lv::cluster error;
      lv::string text("?");
      zorvat_get_substring_by_index(p, 1, text, error.get());
      EXPECT_EQ(error.status(), r.status);
      EXPECT_EQ(error.code(), r.code);
      EXPECT_EQ(error.source(), std::string(kByIndex) + ": " + r.message);
      EXPECT_EQ(text.text(), "");
    }
    EXPECT_TRUE(reached) << "no allocation of the match is the subject's copy";
  }
  EXPECT_EQ(heap.live(), 0);
}

// ---- Named lookup --------------------------------------------------------------

struct lookup {
  int32_t index;
  outcome cluster;
};

lookup look_up(zorvat_handle handle, StringHandle name, lv::cluster &error,
               bool second_name = false) {
  int32_t index = 12345;
  if (second_name)
    zorvat_get_substring_index(handle, name, &index, error.get());
  else
    zorvat_get_named_substring_index(handle, name, &index, error.get());
  return {index, result(error, "")};
}

TEST(NamedIndex, LooksUpAgainstTheLatestMatch) {
  const int32_t dup = PCRE_DUPNAMES;
  const char *three = "(?J)(?<n>a)|(?<n>b)|(?<n>c)";
  struct row {
    const char *what;
    const char *pattern;
    int32_t compile_flags;
    int32_t compile_options;
    const char *subject;  // null: no match runs
    int32_t match_flags;
    std::string name;
    int32_t index;
    expected cluster;
  };
  const row rows[] = {
      {"single name", "(?<y>\\d+)-(?<m>\\d+)", 0, 0, "2024-05", 0, "m", 2, ok("")},
      {"name that took no part, returned all the same", "(?<a>x)|(?<b>y)", 0, 0, "y", 0, "a", 1,
       ok("")},
      {"absent name", "(?<a>x)", 0, 0, "x", 0, "day", -1, fails(-65307, "no substring")},
      {"absent name with duplicates allowed", "(?<a>x)", 0, dup, "x", 0, "day", -1,
       fails(-65307, "no substring")},
      {"empty name", "(?<a>x)", 0, 0, "x", 0, "", -1, fails(-65307, "no substring")},
      {"cut at an embedded zero", "(?<a>x)(?<ab>y)", 0, 0, "xy", 0, std::string("a\0b", 3), 1,
       ok("")},
      {"cut at a zero after a whole name", "(?<a>x)(?<ab>y)", 0, 0, "xy", 0, std::string("ab\0", 3),
       2, ok("")},
      {"a zero first", "(?<a>x)", 0, 0, "x", 0, std::string("\0a", 2), -1,
       fails(-65307, "no substring")},
      {"a name's start", "(?<abc>x)(?<b>y)", 0, 0, "xy", 0, "ab", -1,
       fails(-65307, "no substring")},
      {"a name and more", "(?<ab>x)(?<b>y)", 0, 0, "xy", 0, "abc", -1,
       fails(-65307, "no substring")},
      {"longer than every name", "(?<ab>x)(?<b>y)", 0, 0, "xy", 0, "abcdefgh", -1,
       fails(-65307, "no substring")},
      {"a name too long for the frame, cut at a zero", "(?<a>x)(?<ab>y)", 0, 0, "xy", 0,
       std::string("ab\0", 3) + std::string(40, 'x'), 2, ok("")},
      {"duplicates: the first that took part", "(?<n>a)|(?<n>b)", 0, dup, "b", 0, "n", 2, ok("")},
      {"duplicates, cut at a zero", "(?<n>a)|(?<n>b)", 0, dup, "b", 0, std::string("n\0x", 3), 2,
       ok("")},
      {"duplicates: none took part", "(?<n>a)|(?<n>b)|(c)", 0, dup, "c", 0, "n", -1,
       fails(-65307, kUnset)},
      // Duplicates allowed only inside the pattern: PCRE's number for the
      // name, here the middle entry, which took no part.
      {"duplicates inside the pattern only", three, 0, 0, "a", 0, "n", 2, ok("")},
      {"duplicates in the stored options", three, 0, dup, "a", 0, "n", 1, ok("")},
      {"duplicates inside the pattern only, zeros after the name",
       "(?J)(?<n>a)|(?<n>b)|(?<n>c)|(?<long>d)", 0, 0, "a", 0, std::string("n\0\0", 3), 2, ok("")},
      {"no match, a name that exists", "(?<a>x)", 0, 0, "z", 0, "a", -1, fails(-65303, kNoMatch)},
      {"no match, warning flag at compile", "(?<a>x)", kWarn, 0, "z", 0, "a", -1,
       warns(65303, kNoMatch)},
      {"no match, warning flag at the match", "(?<a>x)", 0, 0, "z", kWarn, "a", -1,
       warns(65303, kNoMatch)},
      {"new handle", "(?<a>x)", 0, 0, nullptr, 0, "a", -1, fails(-65303, kNoMatch)},
      {"new handle, warning flag at compile", "(?<a>x)", kWarn, 0, nullptr, 0, "a", -1,
       warns(65303, kNoMatch)},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    heap_hooks::scope heap;
    {
      compiled p(r.pattern, r.compile_flags, r.compile_options);
      if (r.subject != nullptr) match(p, r.subject, r.match_flags);
      lv::string name(r.name);
      for (bool second_name : {false, true}) {
        lv::cluster error;
        lookup l = look_up(p, name, error, second_name);
        EXPECT_EQ(l.index, r.index);
        EXPECT_EQ(l.cluster, r.cluster.as(kNamedIndex));
      }
      // The caller's name reads the same afterward.
      EXPECT_EQ(name.text(), r.name);
    }
    EXPECT_EQ(heap.live(), 0);
  }
}

TEST(NamedIndex, FrameAndNameHandle) {
  heap_hooks::scope heap;
  {
    compiled p("(?<a>x)");
    match(p, "x");
    lv::string name("a");
    int64_t resizes = standin_resize_calls();
    lv::cluster earlier(1, 7, "earlier");
    EXPECT_EQ(look_up(p, name, earlier).index, -1);
    EXPECT_EQ(result(earlier, ""), (outcome{1, 7, "earlier", ""}));
    EXPECT_EQ(standin_resize_calls(), resizes);

    lv::cluster not_live;
    lookup l = look_up(1, name, not_live);
    EXPECT_EQ(l.index, -1);
    EXPECT_EQ(l.cluster, (outcome{1, -65317, kNamedIndex, ""}));

    // Only a name longer than a group name can be is grown in place.
    lv::cluster refused;
    lv::string long_name(kLongName);
    standin_fail_resize(1, kManagerCode);
    l = look_up(p, long_name, refused);
    EXPECT_EQ(l.index, -1);
    EXPECT_EQ(l.cluster, (outcome{1, kManagerCode, kNamedIndex, ""}));
    standin_fail_resize(0, 0);

    // A null name is the empty name, and no LabVIEW handle is made for it.
    lv::cluster null_name;
    int64_t handles = standin_live_handles();
    l = look_up(p, nullptr, null_name);
    EXPECT_EQ(l.index, -1);
    EXPECT_EQ(l.cluster, (outcome{1, -65307, std::string(kNamedIndex) + ": no substring", ""}));
    EXPECT_EQ(standin_live_handles(), handles);
  }
  EXPECT_EQ(heap.live(), 0);
}

TEST(NamedIndex, CallersNameAfterTheCall) {
  // A name as long as a group name can be is read in place and terminated in
  // the library's own frame: the caller's block is not resized. A longer one
  // grows by one byte that holds a zero after its last character. Either way
  // its count, which is all LabVIEW reads, stays.
  const std::string longest(32, 'n');
  const std::string pattern = "(?<" + longest + ">x)(?<n>y)";
  using call = std::function<void(zorvat_handle, StringHandle, lv::cluster &)>;
  const std::pair<const char *, call> calls[] = {
      {"named_substring_index",
       [](zorvat_handle h, StringHandle n, lv::cluster &e) {
         int32_t index = 0;
         zorvat_get_named_substring_index(h, n, &index, e.get());
       }},
      {"substring_index",
       [](zorvat_handle h, StringHandle n, lv::cluster &e) {
         int32_t index = 0;
         zorvat_get_substring_index(h, n, &index, e.get());
       }},
      {"named_substring",
       [](zorvat_handle h, StringHandle n, lv::cluster &e) {
         lv::string out;
         zorvat_get_named_substring(h, n, out, e.get());
       }},
      {"named_substring_ba",
       [](zorvat_handle h, StringHandle n, lv::cluster &e) {
         lv::bytes before, capture, after;
         zorvat_get_named_substring_ba(h, n, before, capture, after, e.get());
       }},
  };
  struct row {
    std::string name;
    bool found;
    bool grown;
  };
  const row rows[] = {
      {"n", true, false}, {longest, true, false}, {kLongName, false, true}, {"", false, false}};
  heap_hooks::scope heap;
  {
    compiled p(pattern.c_str());
    ASSERT_EQ(match(p, "xy"), 0);
    for (const auto &[what, run] : calls) {
      for (const row &r : rows) {
        SCOPED_TRACE(std::string(what) + " " + std::to_string(r.name.size()));
        lv::string name(r.name);
        StringHandle handle = name;
        ZorvatString *block = *handle;
        int64_t resizes = standin_resize_calls();
        lv::cluster error;
        run(p, name, error);
        EXPECT_EQ(error.clean(), r.found) << error.source();
        EXPECT_EQ(name.text(), r.name);
        // The lookups resize nothing else.
        if (std::string(what).find("index") != std::string::npos) {
          EXPECT_EQ(standin_resize_calls() - resizes, r.grown ? 1 : 0);
        }
        if (r.grown) {
          EXPECT_EQ((*handle)->bytes[r.name.size()], 0);
        } else {
          EXPECT_EQ(*handle, block);
        }
      }
    }
  }
  EXPECT_EQ(heap.live(), 0);
}

TEST(NamedIndex, DuplicateWalkStaysWithinTheOvector) {
  // Group numbers of the name at or past the ovector's slots read as groups
  // that took no part.
  const int32_t dup = PCRE_DUPNAMES;
  struct row {
    const char *what;
    int32_t dfa_slots;  // 0: the failed-resize case
  };
  for (const row &r : {row{"dfa with one slot", 1}, row{"dfa with two slots", 2},
                       row{"no ovector after a failed resize", 0}}) {
    SCOPED_TRACE(r.what);
    heap_hooks::scope heap;
    {
      compiled p("(?<n>a)|(?<n>b)", 0, dup);
      if (r.dfa_slots > 0) {
        ASSERT_EQ(dfa_match(p, "b", 0, 0, r.dfa_slots), 0);
      } else {
        ASSERT_EQ(match(p, "b"), 0);
        heap.fail_at(1);
        ASSERT_EQ(dfa_match(p, "b", 0, 0, 1000), 2);
      }
      lv::string name("n");
      lv::cluster error;
      lookup l = look_up(p, name, error);
      EXPECT_EQ(l.index, -1);
      EXPECT_EQ(l.cluster, (outcome{1, -65307, std::string(kNamedIndex) + ": " + kUnset, ""}));
    }
    EXPECT_EQ(heap.live(), 0);
  }
}

TEST(NamedIndex, DupnamesGivenAtTheMatchSelectsTheWalk) {
  // PCRE refuses PCRE_DUPNAMES at match time, but a call that fails while
  // allocating its DFA workspace has stored its options already and leaves
  // the earlier match standing: the lookup then walks the duplicates.
  heap_hooks::scope heap;
  {
    compiled p("(?J)(?<n>a)|(?<n>b)|(?<n>c)");
    ASSERT_EQ(match(p, "a"), 0);
    lv::string name("n");
    lv::cluster before;
    EXPECT_EQ(look_up(p, name, before).index, 2);
    heap.fail_at(1);  // the workspace; the ovector keeps its four slots
    ASSERT_EQ(dfa_match(p, "a", 0, PCRE_DUPNAMES, 4), 2);
    lv::cluster after;
    EXPECT_EQ(look_up(p, name, after).index, 1);
    EXPECT_TRUE(after.clean()) << after.source();
  }
  EXPECT_EQ(heap.live(), 0);
}

// ---- The composite named forms ---------------------------------------------------

TEST(NamedSubstring, FinalClusterForEachLookupOutcome) {
  const int32_t dup = PCRE_DUPNAMES;
  enum reporter { lookup_reports, retrieval_reports };
  struct row {
    const char *what;
    const char *pattern;
    int32_t compile_flags;
    int32_t compile_options;
    const char *subject;  // null: no match runs
    bool dfa;
    const char *name;
    bool error_at_entry;
    bool live_handle;
    int32_t fail_resize_at;  // 0: none
    reporter by;
    expected substring;
    expected split;
  };
  const char *named = "(?<a>x)(?<b>y)?";
  const row rows[] = {
      {"error at entry",
       named,
       kKeep,
       0,
       "x",
       false,
       "a",
       true,
       true,
       0,
       lookup_reports,
       {1, 7, "", ""},
       {1, 7, "", "||"}},
      {"number found", named, 0, 0, "zx", false, "a", false, true, 0, lookup_reports, ok("x"),
       ok("z|x|")},
      {"number found, group took no part", named, 0, 0, "zx", false, "b", false, true, 0,
       retrieval_reports, fails(-65307, kUnset), fails(-65307, kUnset, "||")},
      {"not a live handle", named, 0, 0, "x", false, "a", false, false, 0, lookup_reports,
       fails(-65317, nullptr), fails(-65317, nullptr, "||")},
      {"no match", named, 0, 0, "z", false, "a", false, true, 0, lookup_reports,
       fails(-65303, kNoMatch), fails(-65303, kNoMatch, "||")},
      {"absent name", named, 0, 0, "x", false, "c", false, true, 0, lookup_reports,
       fails(-65307, "no substring"), fails(-65307, "no substring", "||")},
      {"no entry set", "(?<n>a)|(?<n>b)|(c)", 0, dup, "c", false, "n", false, true, 0,
       lookup_reports, fails(-65307, kUnset), fails(-65307, kUnset, "||")},
      {"name cannot be grown", named, 0, 0, "x", false, kLongName, false, true, 1, lookup_reports,
       fails(kManagerCode, nullptr), fails(kManagerCode, nullptr, "||")},
      {"no match as a warning, no subject kept (dfa)", named, kWarn, 0, "z", true, "a", false, true,
       0, retrieval_reports, fails(-65318, kNoSubject), fails(-65318, kNoSubject, "||")},
      {"no match as a warning, new handle", named, kWarn, 0, nullptr, false, "a", false, true, 0,
       retrieval_reports, fails(-65318, kNoSubject), fails(-65318, kNoSubject, "||")},
      {"no match as a warning, subject kept", named, kWarn, 0, "zz", false, "a", false, true, 0,
       lookup_reports, warns(65303, kNoMatch), warns(65303, kNoMatch, "zz||")},
      {"no match as a warning, empty subject kept", named, kWarn, 0, "", false, "a", false, true, 0,
       lookup_reports, warns(65303, kNoMatch), warns(65303, kNoMatch, "||")},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    heap_hooks::scope heap;
    {
      compiled p(r.pattern, r.compile_flags, r.compile_options);
      if (r.subject != nullptr) {
        if (r.dfa)
          dfa_match(p, r.subject, 0);
        else
          match(p, r.subject);
      }
      zorvat_handle handle = r.live_handle ? zorvat_handle(p) : 1;
      auto incoming = [&] { return r.error_at_entry ? lv::cluster(1, 7, "") : lv::cluster(); };
      auto as = [&](const expected &e, const char *retrieval) {
        outcome o = e.as(r.by == lookup_reports ? kNamedIndex : retrieval);
        if (r.error_at_entry) o = {1, 7, "", e.text};
        return o;
      };
      lv::string name(r.name);

      lv::cluster error = incoming();
      lv::string substring("old");
      standin_fail_resize(r.fail_resize_at, kManagerCode);
      zorvat_get_named_substring(handle, name, substring, error.get());
      EXPECT_EQ(result(error, substring.text()), as(r.substring, kByIndex));

      lv::cluster split_error = incoming();
      lv::bytes before("B"), capture("C"), after("A");
      standin_fail_resize(r.fail_resize_at, kManagerCode);
      zorvat_get_named_substring_ba(handle, name, before, capture, after, split_error.get());
      standin_fail_resize(0, 0);
      EXPECT_EQ(result(split_error, joined(before, capture, after)), as(r.split, kByIndexBa));
    }
    EXPECT_EQ(heap.live(), 0);
  }
}

TEST(NamedSubstring, RefusedRetrievalResizeIsTheRetrievalsReport) {
  // A short name is terminated without a resize: every resize is the
  // retrieval's.
  heap_hooks::scope heap;
  {
    compiled p("(?<a>x)");
    match(p, "zxz");
    lv::string name("a");
    lv::cluster error;
    lv::string substring("old");
    standin_fail_resize(1, kManagerCode);
    zorvat_get_named_substring(p, name, substring, error.get());
    EXPECT_EQ(result(error, substring.text()), (outcome{1, kManagerCode, kByIndex, ""}));
    for (int32_t k : {1, 2, 3}) {
      SCOPED_TRACE(k);
      lv::cluster split_error;
      lv::bytes before("B"), capture("C"), after("A");
      standin_fail_resize(k, kManagerCode);
      zorvat_get_named_substring_ba(p, name, before, capture, after, split_error.get());
      EXPECT_EQ(result(split_error, joined(before, capture, after)),
                (outcome{1, kManagerCode, kByIndexBa, "||"}));
    }
    standin_fail_resize(0, 0);
  }
  EXPECT_EQ(heap.live(), 0);
}

// ---- The one-shot match ----------------------------------------------------------

struct one_shot {
  int32_t start = 12345;
  int32_t end = 12345;
  outcome cluster;
};

std::ostream &operator<<(std::ostream &out, const one_shot &o) {
  return out << "{" << o.start << ".." << o.end << ", " << o.cluster << "}";
}
bool operator==(const one_shot &a, const one_shot &b) {
  return a.start == b.start && a.end == b.end && a.cluster == b.cluster;
}

// Runs the one-shot match with strings that start out as "B", "M" and "A".
one_shot regex_string(const std::string &subject, const std::string &pattern, uint8_t not_empty,
                      int32_t start_offset, int32_t index, lv::cluster &error) {
  lv::string subject_text(subject), pattern_text(pattern);
  lv::string before("B"), match_text("M"), after("A");
  one_shot out;
  zorvat_regex_string(subject_text, pattern_text, &not_empty, before, match_text, after,
                      start_offset, index, &out.start, &out.end, error.get());
  EXPECT_EQ(pattern_text.text(), pattern);
  EXPECT_EQ(pattern_text.count(), static_cast<int32_t>(pattern.size()));
  out.cluster = result(error, before.text() + "|" + match_text.text() + "|" + after.text());
  return out;
}

one_shot shot(int32_t start, int32_t end, const expected &e) {
  one_shot o;
  o.start = start;
  o.end = end;
  o.cluster = e.as(kOneShot);
  return o;
}

TEST(OneShot, OutputsOnEachRowOfItsTable) {
  struct row {
    const char *what;
    const char *subject;
    const char *pattern;
    uint8_t not_empty;
    int32_t start_offset;
    int32_t index;
    one_shot expect;
  };
  const std::string untouched = "B|M|A";
  const row rows[] = {
      {"middle byte", "abc", "b", 0, 0, 0, shot(1, 2, ok("a|b|c"))},
      {"last group", "xaby", "(a)(b)", 0, 0, 2, shot(2, 3, ok("xa|b|y"))},
      {"start offset", "abab", "ab", 0, 1, 0, shot(2, 4, ok("ab|ab|"))},
      {"empty match", "bbb", "a*", 0, 0, 0, shot(0, 0, ok("||bbb"))},
      {"not empty", "bbb", "a*", 1, 0, 0, shot(-1, -1, warns(65303, kNoMatch, "bbb||"))},
      {"not empty takes only 1", "bbb", "a*", 2, 0, 0, shot(0, 0, ok("||bbb"))},
      {"compile error", "abc", "a(", 0, 0, 0,
       shot(-1, -1, fails(-65300, "missing ) (offset 2)", untouched))},
      {"index above the groups", "xaby", "(a)(b)", 0, 0, 3,
       shot(-1, -1, warns(-65307, "wrong capture index", "xaby||"))},
      {"negative index", "xaby", "(a)(b)", 0, 0, -1,
       shot(-1, -1, warns(-65307, "wrong capture index", "xaby||"))},
      {"no match", "xyz", "a", 0, 0, 0, shot(-1, -1, warns(65303, kNoMatch, "xyz||"))},
      {"start offset past the subject", "abc", "a", 0, 4, 0,
       shot(-1, -1, fails(-65329, "invalid offset", untouched))},
      {"negative start offset", "abc", "a", 0, -1, 0,
       shot(-1, -1, fails(-65329, "invalid offset", untouched))},
      {"group took no part", "b", "(a)|(b)", 0, 0, 1, shot(-1, -1, fails(42, kUnset, "b||"))},
      {"capture ends before its start", "ab", "(?=ab\\K)", 0, 0, 0,
       shot(2, 0, fails(-65307, kReversed, "ab||"))},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    heap_hooks::scope heap;
    lv::cluster error;
    EXPECT_EQ(regex_string(r.subject, r.pattern, r.not_empty, r.start_offset, r.index, error),
              r.expect);
    EXPECT_EQ(heap.live(), 0);
  }
}

TEST(OneShot, IncomingClusterRules) {
  heap_hooks::scope heap;
  lv::cluster earlier(1, 7, "earlier");
  int64_t resizes = standin_resize_calls();
  one_shot o = regex_string("abc", "b", 0, 0, 0, earlier);
  EXPECT_EQ(o, (one_shot{-1, -1, {1, 7, "earlier", "B|M|A"}}));
  EXPECT_EQ(standin_resize_calls(), resizes);
  EXPECT_EQ(heap.allocations(), 0);

  // A warning that came in stays on success and keeps out a later warning.
  lv::cluster warned(0, 65312, "earlier");
  EXPECT_EQ(regex_string("abc", "b", 0, 0, 0, warned),
            (one_shot{1, 2, {0, 65312, "earlier", "a|b|c"}}));
  lv::cluster warned_again(0, 65312, "earlier");
  EXPECT_EQ(regex_string("abc", "z", 0, 0, 0, warned_again),
            (one_shot{-1, -1, {0, 65312, "earlier", "abc||"}}));
  EXPECT_EQ(heap.live(), 0);
}

TEST(OneShot, RefusedResizes) {
  // Resizes in order: the pattern, then the outputs of the path.
  struct row {
    const char *what;
    const char *subject;
    const char *pattern;
    int32_t index;
    int32_t fail_at;
    one_shot expect;
  };
  const char *bare = nullptr;
  const row rows[] = {
      {"pattern", "abc", "b", 0, 1, shot(-1, -1, fails(kManagerCode, bare, "B|M|A"))},
      {"before", "abc", "b", 0, 2, shot(1, 2, fails(kManagerCode, bare, "B|M|A"))},
      {"match", "abc", "b", 0, 3, shot(1, 2, fails(kManagerCode, bare, "a|M|A"))},
      {"after", "abc", "b", 0, 4, shot(1, 2, fails(kManagerCode, bare, "a|b|A"))},
      {"before after no match", "xyz", "b", 0, 2, shot(-1, -1, fails(kManagerCode, bare, "B|M|A"))},
      // Shrinking match and after is not reported when refused.
      {"match shrink after no match", "xyz", "b", 0, 3,
       shot(-1, -1, warns(65303, kNoMatch, "xyz|M|"))},
      {"after shrink after no match", "xyz", "b", 0, 4,
       shot(-1, -1, warns(65303, kNoMatch, "xyz||A"))},
      // The wrong-index path empties before first; the error replaces its
      // warning.
      {"before after a wrong index", "abc", "b", 1, 2,
       shot(-1, -1, fails(kManagerCode, bare, "|M|A"))},
      {"before after an unset group", "b", "(a)|(b)", 1, 2,
       shot(-1, -1, fails(42, kUnset, "B|M|A"))},
      {"before after a reversed capture", "ab", "(?=ab\\K)", 0, 2,
       shot(2, 0, fails(-65307, kReversed, "B|M|A"))},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    heap_hooks::scope heap;
    lv::cluster error;
    standin_fail_resize(r.fail_at, kManagerCode);
    one_shot o = regex_string(r.subject, r.pattern, 0, 0, r.index, error);
    standin_fail_resize(0, 0);
    EXPECT_EQ(o, r.expect);
    EXPECT_EQ(heap.live(), 0);
  }
}

TEST(OneShot, EveryAllocationFailureReportsAndLeaksNothing) {
  // Compiling "(a)b" allocates one block; then comes the ovector. An invalid
  // pattern allocates nothing before the detail buffer.
  int64_t compile_allocs = 0;
  {
    heap_hooks::scope heap;
    const char *message;
    int offset;
    pcre_free(pcre_compile("(a)b", 0, &message, &offset, nullptr));
    compile_allocs = heap.allocations();
  }
  ASSERT_EQ(compile_allocs, 1);
  struct row {
    const char *what;
    const char *pattern;
    int64_t fail_at;
    one_shot expect;
  };
  const row rows[] = {
      {"compiled pattern", "(a)b", 1,
       shot(-1, -1, fails(-65300, "failed to get memory (offset 4)", "B|M|A"))},
      {"ovector", "(a)b", 2, shot(-1, -1, fails(2, nullptr, "B|M|A"))},
      {"nothing left to fail", "(a)b", 3, shot(1, 2, ok("x|a|b"))},
      {"detail buffer", "a(", 1, shot(-1, -1, fails(-65300, nullptr, "B|M|A"))},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    heap_hooks::scope heap;
    heap.fail_at(r.fail_at);
    lv::cluster error;
    one_shot o = regex_string("xab", r.pattern, 0, 0, 1, error);
    EXPECT_EQ(o, r.expect);
    EXPECT_EQ(heap.live(), 0);
  }
}

TEST(OneShot, PatternThatFailsTheInformationQuery) {
  // With more forward references than its first workspace holds, PCRE
  // allocates a larger one after the compiled pattern; spoiling the
  // pattern's magic number then makes the capture count unavailable.
  std::string pattern;
  for (int i = 0; i < 2100; i++) pattern += "(?1)";
  pattern += "(a)";
  heap_hooks::scope heap;
  void *compiled_block = nullptr;
  heap.observe([&](int64_t n, void *block) {
    if (n == 1) compiled_block = block;
    if (n == 2 && compiled_block != nullptr) *static_cast<uint32_t *>(compiled_block) = 0;
  });
  lv::cluster error;
  one_shot o = regex_string("a", pattern, 0, 0, 0, error);
  EXPECT_EQ(o, shot(-1, -1, fails(-65304, "the magic number was not found", "B|M|A")));
  EXPECT_EQ(heap.live(), 0);
}

// ---- strings with a count no string can have ------------------------------------

// A count of -1 once made the zero-terminating step write into the count
// itself and hand PCRE a text that ran past its block. Every string input
// refuses it with LabVIEW's argument error, before touching the string.
TEST(StringInputs, CountMinusOneIsRefusedAndLeftAsItWas) {
  compiled named("(?<n>a)", kKeep);
  ASSERT_EQ(match(named, "a"), 0);
  struct row {
    const char *name;
    std::function<void(StringHandle, ErrorCluster *)> call;
  };
  const row rows[] = {
      {"zorvat_create",
       [](StringHandle s, ErrorCluster *e) {
         zorvat_handle h = 7;
         zorvat_create(&h, s, 0, e);
         EXPECT_EQ(h, 7u) << "no handle is made";
       }},
      {"zorvat_create2",
       [](StringHandle s, ErrorCluster *e) {
         zorvat_handle h = 7;
         zorvat_create2(&h, s, 0, 0, e);
         EXPECT_EQ(h, 7u) << "no handle is made";
       }},
      {kNamedIndex,
       [&](StringHandle s, ErrorCluster *e) {
         int32_t index = 5;
         zorvat_get_named_substring_index(named, s, &index, e);
         EXPECT_EQ(index, -1);
       }},
      {kNamedIndex,
       [&](StringHandle s, ErrorCluster *e) {
         int32_t index = 5;
         zorvat_get_substring_index(named, s, &index, e);
       }},
      {kNamedIndex,
       [&](StringHandle s, ErrorCluster *e) {
         lv::string out("old");
         zorvat_get_named_substring(named, s, out, e);
         EXPECT_EQ(out.text(), "");
       }},
      {kNamedIndex,
       [&](StringHandle s, ErrorCluster *e) {
         lv::bytes before("b"), capture("c"), after("a");
         zorvat_get_named_substring_ba(named, s, before, capture, after, e);
       }},
      {kOneShot,
       [](StringHandle s, ErrorCluster *e) {
         lv::string subject("abc"), before("b"), match("m"), after("a");
         uint8_t not_empty = 0;
         int32_t start = 3, end = 3;
         zorvat_regex_string(subject, s, &not_empty, before, match, after, 0, 0, &start, &end, e);
         EXPECT_EQ(start, -1);
         EXPECT_EQ(end, -1);
         EXPECT_EQ(before.text() + match.text() + after.text(), "bma") << "left as they came";
       }},
      {kOneShot,
       [](StringHandle s, ErrorCluster *e) {
         lv::string pattern("b"), before("b"), match("m"), after("a");
         uint8_t not_empty = 0;
         int32_t start = 3, end = 3;
         zorvat_regex_string(s, pattern, &not_empty, before, match, after, 0, 0, &start, &end, e);
         EXPECT_EQ(start, -1);
         EXPECT_EQ(before.text() + match.text() + after.text(), "bma") << "left as they came";
       }},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    lv::string text("n");
    (*text.handle())->count = -1;
    heap_hooks::scope heap;
    lv::cluster error;
    r.call(text, error.get());
    EXPECT_EQ(error.status(), 1);
    EXPECT_EQ(error.code(), 1);
    EXPECT_EQ(error.source(), r.name);
    EXPECT_EQ((*text.handle())->count, -1);
    EXPECT_EQ((*text.handle())->bytes[0], 'n');
    EXPECT_EQ(heap.live(), 0);
    (*text.handle())->count = 1;  // for its own release
  }
}

// ---- the worked examples of the guide and the Windows README ---------------------------

std::string read_text(const char *path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string listed(const std::vector<int32_t> &values) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); i++) out += (i ? ", " : "") + std::to_string(values[i]);
  return out + "]";
}

// Each example as the document states it, and what the library gives: a
// document that changes its figures, or a library that changes its results,
// fails here.
TEST(WorkedExamples, GiveWhatTheDocumentsSay) {
  struct example {
    const char *document;
    const char *stated;  // the document's words, as written there
    std::function<std::string()> run;
    std::string expected;
  };
  const example examples[] = {
      {ZORVAT_GUIDE,
       "0, flags 0, options 0 → starts `[8, 8, 13]`, ends `[15, 12, 15]`. The pattern\n"
       "   has named groups, so the match keeps its subject.\n"
       "3. `zorvat_get_named_substring`: handle, name `month` → substring `03`.",
       [] {
         compiled p("(?<year>\\d{4})-(?<month>\\d\\d)");
         lv::string subject("shipped 2024-03, paid 2024-04"), name("month"), month;
         lv::int32s starts, ends;
         lv::cluster error;
         zorvat_exec2(p, subject, 0, 0, 0, starts, ends, error.get());
         zorvat_get_named_substring(p, name, month, error.get());
         return listed(starts.values()) + " " + listed(ends.values()) + " " + month.text() + " " +
                std::to_string(error.code());
       },
       "[8, 8, 13] [15, 12, 15] 03 0"},
      {ZORVAT_GUIDE,
       "`zorvat_exec_substring_ba2`: pattern `b`, subject `abc`, capture index 0 →\n"
       "before `a`, capture `b`, after `c`. With subject `xyz`: before `xyz`, capture\n"
       "and after empty, warning 65303.",
       [] {
         compiled p("b");
         std::string out;
         for (const char *text : {"abc", "xyz"}) {
           lv::string subject(text);
           lv::bytes before("?"), capture("?"), after("?");
           lv::cluster error;
           zorvat_exec_substring_ba2(p, subject, 0, 0, 0, 0, before, capture, after, error.get());
           out += before.text() + "|" + capture.text() + "|" + after.text() + " " +
                  std::to_string(error.code()) + ";";
         }
         return out;
       },
       "a|b|c 0;xyz|| 65303;"},
      {ZORVAT_GUIDE,
       "workspace 0 → starts `[1, 1, 1]`, ends `[4, 3, 2]`: three alternatives at the\n"
       "first matching position, longest first. `zorvat_dfa_exec_substring2` with\n"
       "capture index 1 returns `ab`.",
       [] {
         compiled p("a|ab|abc");
         lv::string subject("xabcx"), substring;
         lv::int32s starts, ends;
         lv::cluster error;
         zorvat_dfa_exec2(p, subject, 0, 0, 0, 0, 0, starts, ends, error.get());
         zorvat_dfa_exec_substring2(p, subject, 0, 0, 0, 1, 0, 0, substring, error.get());
         return listed(starts.values()) + " " + listed(ends.values()) + " " + substring.text();
       },
       "[1, 1, 1] [4, 3, 2] ab"},
      {ZORVAT_GUIDE,
       "`zorvat_regex_string`: subject `abc`, pattern `b`, not empty 0, start offset 0,\n"
       "capture index 0 → before `a`, match `b`, after `c`, capture start 1, capture\n"
       "end 2.",
       [] {
         lv::string subject("abc"), pattern("b"), before, match, after;
         uint8_t not_empty = 0;
         int32_t start = 0, end = 0;
         lv::cluster error;
         zorvat_regex_string(subject, pattern, &not_empty, before, match, after, 0, 0, &start, &end,
                             error.get());
         return before.text() + match.text() + after.text() + " " + std::to_string(start) + " " +
                std::to_string(end);
       },
       "abc 1 2"},
      {ZORVAT_GUIDE,
       "With capture index 5: status FALSE, code -65307 (a warning), before `abc`,\n"
       "match and after empty, capture start and end -1. With pattern `(x)?b` and\n"
       "capture index 1: status TRUE, code 42, before `abc`, match and after empty.",
       [] {
         std::string out;
         for (auto [text, index] : {std::pair<const char *, int32_t>{"b", 5}, {"(x)?b", 1}}) {
           lv::string subject("abc"), pattern(text), before, match("?"), after("?");
           uint8_t not_empty = 0;
           int32_t start = 0, end = 0;
           lv::cluster error;
           zorvat_regex_string(subject, pattern, &not_empty, before, match, after, 0, index, &start,
                               &end, error.get());
           out += std::to_string(error.status()) + " " + std::to_string(error.code()) + " " +
                  before.text() + "|" + match.text() + "|" + after.text() + " " +
                  std::to_string(start) + " " + std::to_string(end) + ";";
         }
         return out;
       },
       "0 -65307 abc|| -1 -1;1 42 abc|| -1 -1;"},
      {ZORVAT_README_WINDOWS,
       "Wire pattern `(\\d+)-(\\d+)`, subject `tel 12-345`, zeros for flags, options\n"
       "   and the offset, empty arrays for starts and ends, and an error cluster\n"
       "   through all three nodes. Run it: starts `[4, 4, 7]`, ends `[10, 6, 10]`,\n"
       "   no error.",
       [] {
         lv::string pattern("(\\d+)-(\\d+)"), subject("tel 12-345");
         lv::int32s starts, ends;
         lv::cluster error;
         zorvat_handle h = 0;
         zorvat_create2(&h, pattern, 0, 0, error.get());
         zorvat_exec2(h, subject, 0, 0, 0, starts, ends, error.get());
         zorvat_close(h, error.get());
         return listed(starts.values()) + " " + listed(ends.values()) + " " +
                (error.clean() ? "clean" : error.source());
       },
       "[4, 4, 7] [10, 6, 10] clean"},
  };
  for (const example &e : examples) {
    SCOPED_TRACE(e.stated);
    EXPECT_NE(read_text(e.document).find(e.stated), std::string::npos)
        << "the document no longer says this";
    EXPECT_EQ(e.run(), e.expected);
  }
}

}  // namespace
