// Matching: the offsets, one-capture and split entry points, the match
// preparation they share, and what each leaves in the handle's record.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/pcre.h"
#include "engine/stack_guard.h"
#include "handles/record.h"
#include "heap_hooks.h"
#include "lv.h"
#include "match_fixture.h"

namespace {

using fixture::alternating;
using fixture::pattern;
using ints = std::vector<int32_t>;

using fixture::record_of;

// ---- offsets ----------------------------------------------------------------------

using fixture::dfa;
using fixture::exec;
using fixture::offsets_call;

TEST(Offsets, MatchesAndAlternatives) {
  struct row {
    const char *pattern;
    std::string subject;
    bool dfa;
    int32_t slots;
    ints starts, ends;
  };
  ints forty_zeros(40, 0), ends_41_to_2;
  for (int32_t e = 41; e >= 2; e--) ends_41_to_2.push_back(e);
  const row rows[] = {
      {"(a)|(b)", "b", false, 0, {0, -1, 0}, {1, -1, 1}},
      {"(a)|(b)", "a", false, 0, {0, 0}, {1, 1}},
      {"(\\d+)-(\\d+)", "tel 12-345", false, 0, {4, 4, 7}, {10, 6, 10}},
      {"a|ab", "ab", true, 0, {0, 0}, {2, 1}},
      {"<.*>", "<" + std::string(40, '>'), true, 27, forty_zeros, ends_41_to_2},
      {"a*", "", false, 0, {0}, {0}},
      // Every count of pairs up to five, each pair in its own place.
      {"(b)(c)(d)", "abcde", false, 0, {1, 1, 2, 3}, {4, 2, 3, 4}},
      {"(b)(c)(d)(e)", "abcdef", false, 0, {1, 1, 2, 3, 4}, {5, 2, 3, 4, 5}},
      {"abcd|abc|ab|a", "abcd", true, 0, {0, 0, 0, 0}, {4, 3, 2, 1}},
      {"abcde|abcd|abc|ab|a", "abcde", true, 0, {0, 0, 0, 0, 0}, {5, 4, 3, 2, 1}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.pattern);
    pattern p(r.pattern);
    offsets_call c;
    if (r.dfa)
      dfa(c, p, r.subject, r.slots);
    else
      exec(c, p, r.subject);
    EXPECT_TRUE(c.error.clean()) << c.error.source();
    EXPECT_EQ(c.starts.values(), r.starts);
    EXPECT_EQ(c.ends.values(), r.ends);
    EXPECT_EQ(record_of(p).last.matched(), 1);
  }
}

// A matching loop feeds its arrays back in: with the count already there
// they take the new pairs without a resize; with another count, or one of
// them absent, each array is sized (or left null) on its own.
TEST(Offsets, ArraysThatHoldTheCountAlreadyTakeTheNewPairs) {
  struct row {
    const char *what;
    ints starts_in, ends_in;
    bool null_ends;
    int64_t resizes;
  };
  const row rows[] = {
      {"both hold three", {9, 9, 9}, {9, 9, 9}, false, 0},
      {"starts holds three", {9, 9, 9}, {9}, false, 1},
      {"ends holds three", {}, {9, 9, 9}, false, 1},
      {"neither", {9, 9, 9, 9}, {}, false, 2},
      {"ends null", {9, 9, 9}, {}, true, 0},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    pattern p("(\\d+)-(\\d+)");
    lv::int32s starts(r.starts_in), ends(r.ends_in);
    lv::cluster error;
    lv::string subject("tel 12-345");
    int64_t before = standin_resize_calls();
    zorvat_exec(p, subject, 0, 0, starts, r.null_ends ? nullptr : ends.handle(), error.get());
    EXPECT_TRUE(error.clean()) << error.source();
    EXPECT_EQ(standin_resize_calls() - before, r.resizes);
    EXPECT_EQ(starts.values(), (ints{4, 4, 7}));
    if (!r.null_ends) {
      EXPECT_EQ(ends.values(), (ints{10, 6, 10}));
    }
  }
}

TEST(Offsets, TooManyAlternativesForTheOvector) {
  pattern p("<.*>");
  offsets_call c;
  dfa(c, p, "<" + std::string(40, '>'), 0);
  EXPECT_EQ(c.error.status(), 1);
  EXPECT_EQ(c.error.code(), -65324);
  EXPECT_EQ(c.error.source(), "zorvat_dfa_exec: output vector is not large enough");
  EXPECT_EQ(c.starts.count(), 0);
  EXPECT_EQ(record_of(p).last.matched(), 0);
  EXPECT_EQ(record_of(p).last.ovector_slots(), 25);
}

TEST(Offsets, FailureShrinksArraysThatHeldSomething) {
  pattern p("q");
  lv::int32s starts(ints{1, 2, 3}), ends;  // ends already empty
  lv::string subject("xyz");
  lv::cluster error;
  int64_t before = standin_resize_calls();
  zorvat_exec(p, subject, 0, 0, starts, ends, error.get());
  EXPECT_EQ(starts.count(), 0);
  EXPECT_EQ(ends.count(), 0);
  EXPECT_EQ(standin_resize_calls() - before, 1) << "only the array that held elements";
}

TEST(Offsets, ResizeRefusedAfterAMatchKeepsTheMatch) {
  for (int32_t k : {1, 2}) {
    SCOPED_TRACE(k);
    pattern p("(b)");
    offsets_call c;
    standin_fail_resize(k, 17);
    exec(c, p, "abc");
    EXPECT_EQ(c.error.status(), 1);
    EXPECT_EQ(c.error.code(), 2) << "reported as memory full, whatever the manager said";
    EXPECT_EQ(c.error.source(), "zorvat_exec");
    EXPECT_EQ(c.starts.count(), 0);
    EXPECT_EQ(c.ends.count(), 0);
    EXPECT_EQ(record_of(p).last.matched(), 1);
    EXPECT_EQ(record_of(p).last.ovector()[2], 1);
  }
}

TEST(Offsets, WorkspaceSizes) {
  pattern p("abc");
  offsets_call small;
  dfa(small, p, "xabc", 0, 10);
  EXPECT_EQ(small.error.code(), -65322);
  EXPECT_EQ(small.error.source(), "zorvat_dfa_exec: not enough workspace");
  offsets_call dflt;
  dfa(dflt, p, "xabc", 0, 0);
  EXPECT_TRUE(dflt.error.clean());
  EXPECT_EQ(record_of(p).scratch.workspace_count, 50);
}

TEST(Offsets, PartialMatchIsAWarningWithoutOffsets) {
  pattern p("abc");
  offsets_call c;
  exec(c, p, "xab", PCRE_PARTIAL_SOFT);
  EXPECT_EQ(c.error.status(), 0);
  EXPECT_EQ(c.error.code(), 65312);
  EXPECT_EQ(c.error.source(), "zorvat_exec: partial");
  EXPECT_EQ(c.starts.count(), 0);
}

TEST(Offsets, Utf8SubjectsInBytes) {
  pattern p("\xC3\xA9(.)", 0, PCRE_UTF8);
  offsets_call ok;
  exec(ok, p, "a\xC3\xA9\xC3\xBC!");
  EXPECT_TRUE(ok.error.clean());
  EXPECT_EQ(ok.starts.values(), (ints{1, 3}));
  EXPECT_EQ(ok.ends.values(), (ints{5, 5}));
  offsets_call bad;
  exec(bad, p, "a\xC3");
  EXPECT_EQ(bad.error.code(), -65310);
  EXPECT_EQ(bad.error.source(), "zorvat_exec: bad utf-8");
  offsets_call inside;
  exec(inside, p, "a\xC3\xA9x", 0, 2);
  EXPECT_EQ(inside.error.code(), -65311);
  EXPECT_EQ(inside.error.source(), "zorvat_exec: bad utf-8 offset");
}

// ---- the option split and what the record keeps ----------------------------------

TEST(Record, OptionsAndFlagsAreStoredBeforeAnythingCanFail) {
  pattern p("a");
  offsets_call c;
  heap_hooks::scope heap;
  heap.fail_at(1);  // the DFA ovector
  lv::string s("a");
  zorvat_dfa_exec(p, s, 0, int32_t(0x50000000u | PCRE_NOTBOL), 3, 0, c.starts, c.ends,
                  c.error.get());
  EXPECT_EQ(c.error.code(), 2);
  EXPECT_EQ(record_of(p).last.exec_options(), PCRE_NOTBOL);
  EXPECT_EQ(record_of(p).last.exec_flags(), ZORVAT_KEEP_SUBJECT | ZORVAT_NOMATCH_WARNING);
  lv::cluster e2;
  zorvat_exec2(p, s, 0, 1, PCRE_NOTEMPTY_ATSTART, c.starts, c.ends, e2.get());
  EXPECT_EQ(record_of(p).last.exec_options(), PCRE_NOTEMPTY_ATSTART) << "all 32 bits reach PCRE";
  EXPECT_EQ(record_of(p).last.exec_flags(), 1);
  EXPECT_EQ(record_of(p).last.subject_kept(), 1);
}

TEST(Record, WhenTheSubjectIsKept) {
  struct row {
    const char *what;
    const char *pattern;
    int32_t compile_flags;
    bool dfa;
    int32_t call_flags;
    bool kept;
  };
  const row rows[] = {
      {"named group, backtracking", "(?<n>b)", 0, false, 0, true},
      {"named group, DFA", "(?<n>b)", 0, true, 0, false},
      {"no name, no flag", "(b)", 0, false, 0, false},
      {"keep flag at compile, DFA", "b", ZORVAT_KEEP_SUBJECT, true, 0, true},
      {"keep flag at the match", "b", 0, false, ZORVAT_KEEP_SUBJECT, true},
      {"keep flag at the match, DFA", "b", 0, true, ZORVAT_KEEP_SUBJECT, true},
  };
  for (const row &r : rows) {
    for (const char *subject : {"abc", "xyz"}) {  // kept after no match too
      SCOPED_TRACE(std::string(r.what) + " over " + subject);
      pattern p(r.pattern, r.compile_flags);
      offsets_call c;
      lv::string s(subject);
      if (r.dfa)
        zorvat_dfa_exec2(p, s, 0, r.call_flags, 0, 0, 0, c.starts, c.ends, c.error.get());
      else
        zorvat_exec2(p, s, 0, r.call_flags, 0, c.starts, c.ends, c.error.get());
      const pattern_record &rec = record_of(p);
      EXPECT_EQ(rec.last.subject_kept(), r.kept ? 1 : 0);
      EXPECT_EQ(rec.last.subject_copy() != nullptr, r.kept);
      EXPECT_EQ(rec.last.subject_length(), r.kept ? 3 : 0);
      if (r.kept) {
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(rec.last.subject_copy()), 3), subject);
      }
    }
  }
}

TEST(Record, DfaReleasesACopyAnEarlierMatchKept) {
  pattern p("(?<n>b)");
  offsets_call c;
  exec(c, p, "abc");
  ASSERT_NE(record_of(p).last.subject_copy(), nullptr);
  heap_hooks::scope heap;
  dfa(c, p, "abc");
  EXPECT_EQ(record_of(p).last.subject_copy(), nullptr);
  EXPECT_EQ(record_of(p).last.subject_kept(), 0);
  EXPECT_EQ(record_of(p).last.subject_length(), 0);
}

TEST(Record, EmptySubjectUnderRetentionCopiesNothing) {
  pattern p("a*", ZORVAT_KEEP_SUBJECT);
  offsets_call first;
  exec(first, p, "aaa");
  heap_hooks::scope heap;
  offsets_call c;
  exec(c, p, "");
  EXPECT_TRUE(c.error.clean());
  EXPECT_EQ(c.starts.values(), ints{0});
  EXPECT_EQ(record_of(p).last.subject_kept(), 1);
  EXPECT_EQ(record_of(p).last.subject_length(), 0);
  EXPECT_EQ(heap.allocations(), 0);
  EXPECT_NE(record_of(p).last.subject_copy(), nullptr) << "the earlier buffer stays attached";
}

TEST(Record, BuffersAreReusedWhileSizesStay) {
  pattern p("(?<n>b)(c)", ZORVAT_KEEP_SUBJECT);
  offsets_call c;
  dfa(c, p, "abc", 5, 40);
  exec(c, p, "abc");
  heap_hooks::scope heap;
  // Same subject length, same sizes: nothing is allocated or freed.
  for (const char *subject : {"abc", "xbc", "bcd"}) exec(c, p, subject);
  EXPECT_EQ(heap.allocations(), 0);
  EXPECT_TRUE(heap.freed().empty());
  // A new length reallocates the copy once.
  exec(c, p, "abcd");
  EXPECT_EQ(heap.allocations(), 1);
}

TEST(Record, DfaThenBacktrackingResizesBack) {
  pattern p("(a)(b)");
  offsets_call c;
  dfa(c, p, "ab", 7, 60);
  EXPECT_EQ(record_of(p).last.ovector_slots(), 7);
  EXPECT_EQ(record_of(p).scratch.workspace_count, 60);
  const int32_t *workspace = record_of(p).scratch.workspace;
  dfa(c, p, "ab", 7, 60);
  EXPECT_EQ(record_of(p).scratch.workspace, workspace) << "same counts keep the workspace";
  exec(c, p, "ab");
  EXPECT_EQ(record_of(p).last.ovector_slots(), 3);
  EXPECT_EQ(record_of(p).scratch.workspace, nullptr);
  EXPECT_EQ(record_of(p).scratch.workspace_count, 0);
  heap_hooks::scope heap;
  dfa(c, p, "ab", 7, 60);
  EXPECT_EQ(heap.allocations(), 2) << "ovector and workspace made anew";
}

// A DFA match that repeats the sizes of the one before skips the sizing;
// any other call between two of them, one that fails included, must not
// leave the second with the buffers of another size, none, or a kept copy.
TEST(Record, ARepeatedDfaMatchAfterAnyOtherCallLeavesWhatItsFirstLeft) {
  struct row {
    const char *what;
    void (*between)(zorvat_handle h);
  };
  const row rows[] = {
      {"DFA with more slots",
       [](zorvat_handle h) {
         offsets_call c;
         dfa(c, h, "ab", 9, 100);
       }},
      {"DFA with a larger workspace",
       [](zorvat_handle h) {
         offsets_call c;
         dfa(c, h, "ab", 5, 150);
       }},
      {"DFA keeping its subject by the call's flag",
       [](zorvat_handle h) {
         offsets_call c;
         dfa(c, h, "ab", 5, 100, ZORVAT_KEEP_SUBJECT << ZORVAT_OPTION_FLAGS_SHIFT);
       }},
      {"DFA whose workspace cannot be allocated",
       [](zorvat_handle h) {
         heap_hooks::scope heap;
         heap.fail_at(1);
         offsets_call c;
         dfa(c, h, "ab", 5, 150);
         EXPECT_EQ(c.error.code(), 2);
       }},
      {"DFA whose ovector cannot be allocated",
       [](zorvat_handle h) {
         heap_hooks::scope heap;
         heap.fail_at(1);
         offsets_call c;
         dfa(c, h, "ab", 9, 100);
         EXPECT_EQ(c.error.code(), 2);
       }},
      {"backtracking with the DFA's slot count",
       [](zorvat_handle h) {
         offsets_call c;
         exec(c, h, "ab");
       }},
      {"all matches, none found",
       [](zorvat_handle h) {
         lv::string s("xyz");
         lv::int32s_2d offsets;
         int32_t count = 0;
         lv::cluster error;
         zorvat_exec_all(h, s, 0, 0, offsets, &count, error.get());
         EXPECT_EQ(count, 0);
       }},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    pattern p("(a)(b)(c)?(d)?");  // five slots, as the DFA calls ask
    offsets_call first;
    dfa(first, p, "ab", 5, 100);
    dfa(first, p, "ab", 5, 100);
    r.between(p);
    offsets_call again;
    dfa(again, p, "zab", 5, 100);
    EXPECT_TRUE(again.error.clean()) << again.error.source();
    EXPECT_EQ(again.starts.values(), (ints{1}));
    const pattern_record &rec = record_of(p);
    EXPECT_EQ(rec.last.ovector_slots(), 5);
    ASSERT_NE(rec.last.ovector(), nullptr);
    for (int32_t i = 1; i < 5; i++) EXPECT_EQ(rec.last.ovector()[2 * i], -1) << i;
    EXPECT_EQ(rec.scratch.workspace_count, 100);
    EXPECT_NE(rec.scratch.workspace, nullptr);
    EXPECT_EQ(rec.last.subject_kept(), 0);
    EXPECT_EQ(rec.last.subject_copy(), nullptr);
  }
}

TEST(Record, APlainMatchAfterAnyOtherCallLeavesWhatAPlainMatchLeaves) {
  // Between two backtracking matches that keep nothing, a call that sizes or
  // keeps something else; the second match must give it back as the first
  // of a fresh handle would.
  struct row {
    const char *what;
    void (*between)(zorvat_handle h, offsets_call &c);
  };
  const row rows[] = {
      {"kept by the match's flag",
       [](zorvat_handle h, offsets_call &c) {
         lv::string s("xaby");
         zorvat_exec2(h, s, 0, ZORVAT_KEEP_SUBJECT, 0, c.starts, c.ends, c.error.get());
       }},
      {"DFA with the pattern's own slot count",
       [](zorvat_handle h, offsets_call &c) { dfa(c, h, "ab", 3, 60); }},
      {"DFA with its default sizes", [](zorvat_handle h, offsets_call &c) { dfa(c, h, "ab"); }},
      {"all matches",
       [](zorvat_handle h, offsets_call &c) {
         lv::string s("abab");
         lv::int32s_2d offsets;
         int32_t count = 0;
         zorvat_exec_all(h, s, 0, 0, offsets, &count, c.error.get());
       }},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    pattern p("(a)(b)");
    offsets_call c;
    exec(c, p, "ab");
    exec(c, p, "ab");
    r.between(p, c);
    EXPECT_TRUE(c.error.clean()) << c.error.source();
    offsets_call after;
    exec(after, p, "zab");
    EXPECT_EQ(after.starts.values(), (ints{1, 1, 2}));
    const pattern_record &rec = record_of(p);
    EXPECT_EQ(rec.last.ovector_slots(), 3);
    EXPECT_EQ(rec.scratch.workspace, nullptr);
    EXPECT_EQ(rec.scratch.workspace_count, 0);
    EXPECT_EQ(rec.last.subject_kept(), 0);
    EXPECT_EQ(rec.last.subject_copy(), nullptr);
  }
}

TEST(Record, DfaMarksPairsPastItsResultUnset) {
  pattern p("a|ab|abc");
  offsets_call c;
  dfa(c, p, "abc");  // three alternatives in a fresh 25-slot ovector
  const pattern_record &rec = record_of(p);
  for (int32_t i = 3; i < rec.last.ovector_slots(); i++) {
    EXPECT_EQ(rec.last.ovector()[2 * i], -1) << i;
    EXPECT_EQ(rec.last.ovector()[2 * i + 1], -1) << i;
  }
}

// Pairs past a DFA result read -1 whatever came before on the handle: an
// earlier DFA match with more results, a backtracking match (which may leave
// anything in the pairs it does not report), or a buffer made anew.
TEST(Record, DfaPairsPastItsResultStayUnsetAcrossCalls) {
  pattern p("(a)|(ab)|(abc)");  // four slots, as a DFA call with four asks
  struct step {
    const char *what;
    bool dfa;
    const char *subject;
    int32_t slots;
    bool spoil;  // afterwards, fill every pair with a value no match gives
    int32_t want;
  };
  const step steps[] = {
      {"DFA, three results", true, "abc", 4, false, 3},
      {"DFA, one result", true, "a", 4, false, 1},
      {"DFA, two results", true, "ab", 4, false, 2},
      {"backtracking, pairs left spoiled", false, "abc", 0, true, 4},
      {"DFA on the same buffer", true, "a", 4, false, 1},
      {"DFA, one result again", true, "a", 4, false, 1},
      {"backtracking after the DFA's steady state", false, "abc", 0, true, 4},
      {"backtracking in its own steady state", false, "abc", 0, true, 4},
      {"DFA after a steady backtracking match", true, "a", 4, false, 1},
      {"DFA, fresh 25-slot buffer", true, "ab", 0, false, 2},
      {"DFA, same buffer again", true, "a", 0, false, 1},
  };
  for (const step &s : steps) {
    SCOPED_TRACE(s.what);
    offsets_call c;
    if (s.dfa)
      dfa(c, p, s.subject, s.slots);
    else
      exec(c, p, s.subject);
    ASSERT_TRUE(c.error.clean()) << c.error.source();
    auto &rec = const_cast<pattern_record &>(record_of(p));
    if (s.dfa) {
      ASSERT_EQ(int32_t(c.starts.values().size()), s.want);
      for (int32_t i = s.want; i < rec.last.ovector_slots(); i++) {
        EXPECT_EQ(rec.last.ovector()[2 * i], -1) << i;
        EXPECT_EQ(rec.last.ovector()[2 * i + 1], -1) << i;
      }
    }
    if (s.spoil)
      // Stale values planted behind the record's only writer.
      for (int32_t i = 0; i < 2 * rec.last.ovector_slots(); i++)
        const_cast<int32_t *>(rec.last.ovector())[i] = 77;
  }
}

// ---- allocation and size failures ------------------------------------------------------

TEST(Failures, BuffersThatCannotBeAllocated) {
  struct row {
    const char *what;
    int32_t slots, workspace;
    int64_t fail_at;
    int32_t want_slots, want_workspace;
  };
  const row rows[] = {
      {"ovector", 9, 50, 1, 0, 0},
      {"workspace", 9, 50, 2, 9, 0},
      {"negative slot count", -1, 50, 0, 0, 0},
      {"slot bytes past 32 bits", 357913942, 50, 0, 0, 0},
      {"negative workspace", 9, -5, 0, 9, 0},
      {"workspace bytes past 32 bits", 9, 0x40000000, 0, 9, 0},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    pattern p("(a)");
    offsets_call earlier;
    exec(earlier, p, "a");
    ASSERT_EQ(record_of(p).last.matched(), 1);
    heap_hooks::scope heap;
    heap.fail_at(r.fail_at);
    offsets_call c;
    c.starts.values();
    dfa(c, p, "a", r.slots, r.workspace);
    EXPECT_EQ(c.error.status(), 1);
    EXPECT_EQ(c.error.code(), 2);
    EXPECT_EQ(c.error.source(), "zorvat_dfa_exec");
    EXPECT_EQ(c.starts.count(), 0);
    const pattern_record &rec = record_of(p);
    EXPECT_EQ(rec.last.ovector_slots(), r.want_slots);
    EXPECT_EQ(rec.last.ovector() == nullptr, r.want_slots == 0);
    EXPECT_EQ(rec.scratch.workspace_count, r.want_workspace);
    EXPECT_EQ(rec.scratch.workspace, nullptr);
    EXPECT_EQ(rec.last.matched(), 1) << "the earlier match stays";
    // The record is still usable: the next call reallocates.
    offsets_call next;
    exec(next, p, "a");
    EXPECT_TRUE(next.error.clean());
  }
}

TEST(Failures, SubjectCopyThatCannotBeAllocated) {
  pattern p("b", ZORVAT_KEEP_SUBJECT);
  offsets_call earlier;
  exec(earlier, p, "ab");
  heap_hooks::scope heap;
  heap.fail_at(1);
  lv::int32s starts(ints{1}), ends(ints{1});
  lv::string s("abcd");
  lv::cluster error;
  zorvat_exec(p, s, 0, 0, starts, ends, error.get());
  EXPECT_EQ(error.status(), 1);
  EXPECT_EQ(error.code(), 42);
  EXPECT_EQ(error.source(), "zorvat_exec: unknown error");
  EXPECT_EQ(starts.count(), 0);
  EXPECT_EQ(ends.count(), 0);
  const pattern_record &rec = record_of(p);
  EXPECT_EQ(rec.last.matched(), 0);
  EXPECT_EQ(rec.last.subject_copy(), nullptr);
  EXPECT_EQ(rec.last.subject_length(), 4);
  EXPECT_EQ(rec.last.subject_kept(), 1) << "keeps its previous value";
}

// ---- one capture as a string -------------------------------------------------------------

struct substring_case {
  const char *what;
  const char *pattern;
  std::string subject;
  bool dfa;
  int32_t index;
  int32_t offset;
  uint8_t status;
  int32_t code;
  std::string result;  // the substring, or the message after "name: "
};

void run_substring(const substring_case &r, int32_t slots = 0) {
  SCOPED_TRACE(r.what);
  pattern p(r.pattern);
  lv::string s(r.subject), out("previous");
  lv::cluster error;
  const char *name = r.dfa ? "zorvat_dfa_exec_substring" : "zorvat_exec_substring";
  if (r.dfa)
    zorvat_dfa_exec_substring(p, s, r.offset, 0, r.index, slots, 0, out, error.get());
  else
    zorvat_exec_substring(p, s, r.offset, 0, r.index, out, error.get());
  EXPECT_EQ(error.status(), r.status);
  EXPECT_EQ(error.code(), r.code);
  if (r.code == 0) {
    EXPECT_EQ(out.text(), r.result);
  } else {
    EXPECT_EQ(out.count(), 0);
    EXPECT_EQ(error.source(), std::string(name) + ": " + r.result);
  }
}

TEST(Substring, Cases) {
  const substring_case cases[] = {
      {"whole match", "(\\d+)-(\\d+)", "tel 12-345", false, 0, 0, 0, 0, "12-345"},
      {"last group", "(\\d+)-(\\d+)", "tel 12-345", false, 2, 0, 0, 0, "345"},
      {"group that took no part", "(a)|b", "b", false, 1, 0, 1, -65307,
       "substring index not available"},
      {"index equal to capture_slots", "(a)|b", "b", false, 2, 0, 1, -65307,
       "invalid capture index"},
      {"negative index", "(a)|b", "b", false, -1, 0, 1, -65307, "invalid capture index"},
      {"empty capture", "a(x?)b", "ab", false, 1, 0, 0, 0, ""},
      {"capture ending at the last byte", "c(d)", "abcd", false, 1, 0, 0, 0, "d"},
      {"no match", "q", "abc", false, 0, 0, 0, 65303, "no match"},
      {"offset past the subject", "a", "abc", false, 0, 4, 1, -65329, "invalid offset"},
      {"DFA longest", "a|ab|abc", "abc", true, 0, 0, 0, 0, "abc"},
      {"DFA second", "a|ab|abc", "abc", true, 1, 0, 0, 0, "ab"},
      {"DFA third", "a|ab|abc", "abc", true, 2, 0, 0, 0, "a"},
      {"DFA pair past the result", "a|ab|abc", "abc", true, 3, 0, 1, -65307,
       "substring index not available"},
      {"DFA index equal to 25 slots", "a|ab|abc", "abc", true, 25, 0, 1, -65307,
       "invalid capture index"},
      {"capture ending before its start", "(?=ab\\K)", "ab", false, 0, 0, 1, -65307,
       "capture ends before its start"},
  };
  for (const substring_case &c : cases) run_substring(c);
}

TEST(Substring, DfaOvectorTooSmallEmptiesTheSubstring) {
  substring_case c{"forty alternatives",
                   "<.*>",
                   "<" + std::string(40, '>'),
                   true,
                   0,
                   0,
                   1,
                   -65324,
                   "output vector is not large enough"};
  run_substring(c);
}

TEST(Substring, RefusedResizeKeepsTheMatch) {
  pattern p("(b)");
  lv::string s("abc"), out("previous");
  lv::cluster error;
  standin_fail_resize(1, 17);
  zorvat_exec_substring(p, s, 0, 0, 1, out, error.get());
  EXPECT_EQ(error.code(), 17);
  EXPECT_EQ(error.source(), "zorvat_exec_substring");
  EXPECT_EQ(out.count(), 0);
  EXPECT_EQ(record_of(p).last.matched(), 1);
}

// ---- the split ----------------------------------------------------------------------------------

struct split_call {
  lv::bytes before{"old-before"}, capture{"old-capture"}, after{"old-after"};
  lv::cluster error;
  std::vector<std::string> texts() const { return {before.text(), capture.text(), after.text()}; }
};

void split(split_call &c, zorvat_handle h, StringHandle subject, int32_t index, int32_t offset = 0,
           int32_t options = 0) {
  zorvat_exec_substring_ba(h, subject, offset, options, index, c.before, c.capture, c.after,
                           c.error.get());
}

using texts = std::vector<std::string>;

TEST(Split, Cases) {
  struct row {
    const char *what;
    const char *pattern;
    const char *subject;
    bool dfa;
    int32_t index;
    texts want;
  };
  const row rows[] = {
      {"middle", "b", "abc", false, 0, {"a", "b", "c"}},
      {"at the start", "a", "abc", false, 0, {"", "a", "bc"}},
      {"at the end", "c", "abc", false, 0, {"ab", "c", ""}},
      {"a group", "(b)c", "abcd", false, 1, {"a", "b", "cd"}},
      {"DFA second alternative", "a|ab|abc", "xabcx", true, 1, {"x", "ab", "cx"}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    pattern p(r.pattern);
    split_call c;
    lv::string s(r.subject);
    if (r.dfa)
      zorvat_dfa_exec_substring_ba2(p, s, 0, 0, 0, r.index, 0, 0, c.before, c.capture, c.after,
                                    c.error.get());
    else
      split(c, p, s, r.index);
    EXPECT_TRUE(c.error.clean()) << c.error.source();
    EXPECT_EQ(c.texts(), r.want);
  }
}

TEST(Split, NoMatchGivesTheWholeSubjectBack) {
  pattern p("q");
  split_call c;
  lv::string s("xyz");
  int64_t resizes = standin_resize_calls();
  split(c, p, s, 0);
  EXPECT_EQ(c.error.code(), 65303);
  EXPECT_EQ(c.texts(), (texts{"xyz", "", ""}));
  EXPECT_EQ(standin_resize_calls() - resizes, 3) << "before, then capture and after shrunk";
  // Already empty: not resized again.
  resizes = standin_resize_calls();
  lv::cluster again;
  zorvat_exec_substring_ba(p, s, 0, 0, 0, c.before, c.capture, c.after, again.get());
  EXPECT_EQ(standin_resize_calls() - resizes, 1);
  EXPECT_EQ(record_of(p).last.matched(), 0);
}

TEST(Split, NoMatchWithBeforeRefusedLeavesAllThree) {
  pattern p("q");
  split_call c;
  lv::string s("xyz");
  standin_fail_resize(1, 17);
  split(c, p, s, 0);
  EXPECT_EQ(c.error.status(), 1) << "the error replaces the no-match warning";
  EXPECT_EQ(c.error.code(), 17);
  EXPECT_EQ(c.error.source(), "zorvat_exec_substring_ba");
  EXPECT_EQ(c.texts(), (texts{"old-before", "old-capture", "old-after"}));
}

TEST(Split, OtherEngineFailuresReturnTheArraysAsTheyCame) {
  struct row {
    const char *what;
    bool null_subject;
    int32_t offset;
    int32_t options;
    int32_t code;
  };
  for (const row &r : {row{"offset", false, 9, 0, -65329}, row{"null subject", true, 0, 0, -65301},
                       row{"partial", false, 0, PCRE_PARTIAL_HARD, 65312}}) {
    SCOPED_TRACE(r.what);
    pattern p("abc");
    split_call c;
    lv::string s("xab");
    split(c, p, r.null_subject ? nullptr : s.handle(), 0, r.offset, r.options);
    EXPECT_EQ(c.error.code(), r.code);
    EXPECT_EQ(c.texts(), (texts{"old-before", "old-capture", "old-after"}));
  }
}

TEST(Split, CaptureFaultsEmptyAllThree) {
  struct row {
    const char *pattern;
    const char *subject;
    int32_t index;
    const char *message;
  };
  for (const row &r : {row{"(a)|b", "b", 1, "substring index not available"},
                       row{"(a)|b", "b", 2, "invalid capture index"},
                       row{"(?=ab\\K)", "ab", 0, "capture ends before its start"}}) {
    SCOPED_TRACE(r.message);
    pattern p(r.pattern);
    split_call c;
    lv::string s(r.subject);
    split(c, p, s, r.index);
    EXPECT_EQ(c.error.code(), -65307);
    EXPECT_EQ(c.error.source(), std::string("zorvat_exec_substring_ba: ") + r.message);
    EXPECT_EQ(c.before.count() + c.capture.count() + c.after.count(), 0);
    EXPECT_EQ(record_of(p).last.matched(), 1);
  }
}

TEST(Split, RefusedResizeEmptiesAllThree) {
  for (int32_t k : {1, 2, 3}) {
    SCOPED_TRACE(k);
    pattern p("b");
    split_call c;
    lv::string s("abc");
    standin_fail_resize(k, 17);
    split(c, p, s, 0);
    EXPECT_EQ(c.error.code(), 17);
    EXPECT_EQ(c.error.source(), "zorvat_exec_substring_ba");
    EXPECT_EQ(c.before.count() + c.capture.count() + c.after.count(), 0);
  }
}

}  // namespace

// ---- inputs that would crash PCRE if passed on as given -------------------------------

TEST(UnsafeInput, NoUtf8CheckIsNeverPassedOn) {
  // With PCRE_NO_UTF8_CHECK PCRE trusts invalid UTF-8 and reads out of
  // bounds; found by fuzzing (this pattern crashed pcre_compile).
  lv::string bad_pattern(
      "aAB\xff"
      "BBL$C");
  lv::cluster error;
  zorvat_handle h = 0;
  zorvat_create2(&h, bad_pattern, 0, PCRE_UTF8 | PCRE_NO_UTF8_CHECK | PCRE_CASELESS, error.get());
  EXPECT_EQ(error.code(), -65300);
  EXPECT_EQ(error.source().rfind("zorvat_create2: invalid UTF-8 string", 0), 0u) << error.source();

  pattern p("a.c", 0, PCRE_UTF8);
  offsets_call c;
  exec(c, p,
       "a\xff\xfe\xfd"
       "c",
       PCRE_NO_UTF8_CHECK);
  EXPECT_EQ(c.error.code(), -65310);
  EXPECT_EQ(record_of(p).last.exec_options(), PCRE_NO_UTF8_CHECK) << "stored as the caller gave it";
}

TEST(UnsafeInput, DfaRestartWithoutAPartialMatchIsRefused) {
  pattern p("abc");
  offsets_call c;
  dfa(c, p, "abc", 0, 0, PCRE_DFA_RESTART);
  EXPECT_EQ(c.error.code(), -65336);
  EXPECT_EQ(c.error.source(), "zorvat_dfa_exec: DFA restart check failed");
  // Even when the fresh buffer happens to hold what PCRE's check accepts (a
  // workspace of 50 int32 comes after the 25-slot ovector).
  pattern q("abc");
  heap_hooks::scope heap;
  heap.observe([](int64_t n, void *block) {
    if (n != 2) return;
    auto *ws = static_cast<int32_t *>(block);
    for (int i = 0; i < 50; i++) ws[i] = 0x7f7f7f7f;
    ws[0] = 0;
    ws[1] = 1;
  });
  offsets_call stale;
  dfa(stale, q, "abc", 0, 0, PCRE_DFA_RESTART);
  EXPECT_EQ(stale.error.code(), -65336) << stale.error.source();
  // A restart after a partial match still continues from the workspace.
  offsets_call partial, rest;
  dfa(partial, p, "xab", 0, 0, PCRE_PARTIAL_SOFT);
  EXPECT_EQ(partial.error.code(), 65312);
  dfa(rest, p, "c", 0, 0, PCRE_PARTIAL_SOFT | PCRE_DFA_RESTART);
  EXPECT_TRUE(rest.error.clean()) << rest.error.source();
}

// ---- pathological input ends in a clear report ------------------------------------------

TEST(Pathological, CatastrophicBacktrackingStopsAtTheMatchLimit) {
  pattern p("(a+)+[bc]", ZORVAT_NO_STUDY);
  offsets_call c;
  exec(c, p, std::string(30, 'a') + "!");
  EXPECT_EQ(c.error.code(), -65308);
  EXPECT_EQ(c.error.source(), "zorvat_exec: match limit");
}

// A chain of groups, each calling the one before, then a quantified call of
// the last: (a)((?1))((?2))...((?n-1))(?:(?n))*. Every call copies the
// whole offset vector, 3 (n + 1) ints, when it starts and again for each
// alternative retried.
std::string call_chain(int n, const std::string &prefix = "") {
  std::string text = prefix + "(a)";
  for (int i = 1; i < n; i++) text += "((?" + std::to_string(i) + "))";
  return text + "(?:(?" + std::to_string(n) + "))*";
}

// Too short for the chain before the "2", too short after it: a few
// thousand match() calls at each start position, each copying the vector,
// about 50 s a call counted in calls only.
std::string chain_subject(int before, int after) {
  return std::string(before, 'a') + "2" + std::string(after, 'a');
}

TEST(Pathological, CopiesOfSubroutineCallsStopAtTheMatchLimit) {
  pattern p(call_chain(500));
  offsets_call c;
  exec(c, p, chain_subject(195, 307));
  EXPECT_EQ(c.error.code(), -65308);
  EXPECT_EQ(c.error.source(), "zorvat_exec: match limit");
}

// A lower limit in the pattern lowers the copies' bound with it: the
// same shape, small enough for PCRE without the bound to end quickly.
const char *const kLowLimit = "(*LIMIT_MATCH=100000)";

// The bound is the library's: the exported pcre_exec, as a C caller calls
// it, counts calls only and runs the same match to its end.
TEST(Pathological, ExportedPcreExecDoesNotCountCopies) {
  const char *message = nullptr;
  int offset = 0;
  pcre *code = pcre_compile(call_chain(100, kLowLimit).c_str(), 0, &message, &offset, nullptr);
  ASSERT_NE(code, nullptr) << message;
  std::string subject = chain_subject(60, 90);
  std::vector<int> ovector(3 * 101);
  pcre_extra local;
  const pcre_extra *library = stack_safe_extra(nullptr, &local);
  struct row {
    const pcre_extra *extra;
    int result;
  };
  for (const row &r : {row{nullptr, PCRE_ERROR_NOMATCH}, row{library, PCRE_ERROR_MATCHLIMIT}}) {
    EXPECT_EQ(pcre_exec(code, r.extra, subject.data(), static_cast<int>(subject.size()), 0, 0,
                        ovector.data(), static_cast<int>(ovector.size())),
              r.result);
  }
  pcre_free(code);
  pattern p(call_chain(100, kLowLimit));
  offsets_call c;
  exec(c, p, subject);
  EXPECT_EQ(c.error.code(), -65308) << c.error.source();
}

// Over a subject it matches, the quantified chain costs about n^2 / 2
// calls, each copying the vector: a thousand groups ran for 40 s.
TEST(Pathological, QuantifiedChainOverAMatchingSubjectEndsInTime) {
  pattern p(call_chain(1000));
  offsets_call c;
  exec(c, p, std::string(3000, 'a'));
  if (c.error.clean()) {
    EXPECT_EQ(c.starts.values().at(0), 0);
    EXPECT_EQ(c.ends.values().at(0), 3000);
  } else {
    EXPECT_EQ(c.error.code(), -65308) << c.error.source();
  }
}

// A bounded repeat of a group is written as copies, each optional one
// nested inside the one before: a path that gives up leaves every group it
// entered, thousands of group ends in one match() call, which the match
// limit, counting calls, does not see.
std::string nested_copies(int n, const std::string &prefix = "") {
  return prefix + "(?:a?){0," + std::to_string(n) + "}b";
}

// Counted in calls alone, the first found "b" after about ten seconds and
// the second reached the limit after 24 s. The DFA matcher keeps its states
// in its workspace and ends at once.
TEST(Pathological, GroupEndsOfNestedCopiesStopAtTheMatchLimit) {
  struct row {
    int copies;
    std::string subject;
  };
  for (const row &r : {row{1000, "a(?:a?){0,1000}b"}, row{4000, "axb"}}) {
    SCOPED_TRACE(r.copies);
    pattern p(nested_copies(r.copies));
    offsets_call c;
    exec(c, p, r.subject);
    EXPECT_EQ(c.error.code(), -65308);
    EXPECT_EQ(c.error.source(), "zorvat_exec: match limit");
    offsets_call d;
    dfa(d, p, r.subject);
    EXPECT_EQ(d.error.code(), -65322) << d.error.source();
  }
}

// The bound is the library's and follows a limit the pattern sets: the
// exported pcre_exec, as a C caller calls it, counts calls only and finds
// the "b" after giving up at the "a". A hundred nested groups, repeated,
// pass a hundred group ends for each repeat and stay below the bound: with
// the least limit that lets PCRE find the match, both find it.
TEST(Pathological, ExportedPcreExecDoesNotCountGroupEnds) {
  struct row {
    std::string pattern;
    std::string subject;
    int plain;
    int library;
  };
  std::string nested;
  for (int i = 0; i < 100; i++) nested += "(?:";
  nested += "a" + std::string(100, ')');
  const row rows[] = {
      {nested_copies(200, "(*LIMIT_MATCH=100000)"), "axb", 1, PCRE_ERROR_MATCHLIMIT},
      {"(*LIMIT_MATCH=35000)" + nested + "+b", std::string(300, 'a') + "b", 1, 1},
      {"(*LIMIT_MATCH=30000)" + nested + "+b", std::string(300, 'a') + "b", PCRE_ERROR_MATCHLIMIT,
       PCRE_ERROR_MATCHLIMIT},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.pattern);
    const char *message = nullptr;
    int offset = 0;
    pcre *code = pcre_compile(r.pattern.c_str(), 0, &message, &offset, nullptr);
    ASSERT_NE(code, nullptr) << message;
    std::vector<int> ovector(3 * 101);
    pcre_extra local;
    const pcre_extra *library = stack_safe_extra(nullptr, &local);
    EXPECT_EQ(pcre_exec(code, nullptr, r.subject.data(), static_cast<int>(r.subject.size()), 0, 0,
                        ovector.data(), static_cast<int>(ovector.size())),
              r.plain);
    EXPECT_EQ(pcre_exec(code, library, r.subject.data(), static_cast<int>(r.subject.size()), 0, 0,
                        ovector.data(), static_cast<int>(ovector.size())),
              r.library);
    pcre_free(code);
  }
}

// Searches that retry a long run from every start position, their time
// growing with the square of the run while no position comes near the
// match limit. \w+(?=\t) makes about n^2 match() calls over n word
// characters, at most 2n at one position (20,000 bytes: 2 s; a megabyte:
// hours); \d*x, which the compiler makes possessive, and \w++(?=\t) make two
// calls a position and scan the rest of the run inside one (60,000 bytes:
// half a second; a megabyte: two and a half minutes). The whole call's
// allowance of calls, 10 times the limit plus 1,000 a byte, and of bytes
// scanned by possessive repeats, 8 for each call allowed, ends them. A
// limit the pattern sets keeps the allowance, and the test, short; a
// twentieth of each run fits it and ends with no match, as PCRE's search
// does. The DFA matcher's own bound ends the same searches.
TEST(Pathological, QuadraticSearchesStopAtTheWholeCallsAllowance) {
  struct row {
    std::string pattern;
    char run;
    size_t bytes;
  };
  const row rows[] = {
      {"\\w+(?=\\t)", 'a', 20000},
      {"\\d*x", '1', 60000},
      {"\\w++(?=\\t)", 'a', 60000},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.pattern);
    const std::string subject(r.bytes, r.run);
    pattern p("(*LIMIT_MATCH=100000)" + r.pattern);
    offsets_call c;
    exec(c, p, subject);
    EXPECT_EQ(c.error.code(), -65308);
    EXPECT_EQ(c.error.source(), "zorvat_exec: match limit");
    EXPECT_EQ(c.starts.count(), 0);
    lv::string s(subject);
    lv::string capture;
    lv::cluster error;
    zorvat_exec_substring(p, s, 0, 0, 0, capture, error.get());
    EXPECT_EQ(error.source(), "zorvat_exec_substring: match limit");
    offsets_call d;
    dfa(d, p, subject);
    EXPECT_EQ(d.error.code(), -65308) << d.error.source();
    offsets_call shorter;
    exec(shorter, p, subject.substr(0, r.bytes / 20));
    EXPECT_EQ(shorter.error.code(), 65303) << shorter.error.source();
  }
}

// The allowance is the library's: the exported pcre_exec, as a C caller
// calls it, counts each position alone and runs the search to its end.
// From the start offset on: the same search from near the end of the run
// is short and fits.
TEST(Pathological, ExportedPcreExecDoesNotCountTheWholeSearch) {
  struct row {
    std::string pattern;
    char run;
    int bytes;
    int offset;
    int library;
  };
  const row rows[] = {
      {"\\w+(?=\\t)", 'a', 6000, 0, PCRE_ERROR_MATCHLIMIT},
      {"\\w+(?=\\t)", 'a', 6000, 5500, PCRE_ERROR_NOMATCH},
      {"\\d*x", '1', 60000, 0, PCRE_ERROR_MATCHLIMIT},
      {"\\d*x", '1', 60000, 57000, PCRE_ERROR_NOMATCH},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.pattern + " from " + std::to_string(r.offset));
    const std::string subject(r.bytes, r.run);
    const std::string text = "(*LIMIT_MATCH=20000)" + r.pattern;
    const char *message = nullptr;
    int error_offset = 0;
    pcre *code = pcre_compile(text.c_str(), 0, &message, &error_offset, nullptr);
    ASSERT_NE(code, nullptr) << message;
    pcre_extra local;
    const pcre_extra *library = stack_safe_extra(nullptr, &local);
    int ovector[3];
    EXPECT_EQ(pcre_exec(code, nullptr, subject.data(), r.bytes, r.offset, 0, ovector, 3),
              PCRE_ERROR_NOMATCH);
    EXPECT_EQ(pcre_exec(code, library, subject.data(), r.bytes, r.offset, 0, ovector, 3),
              r.library);
    pcre_free(code);
  }
}

// The bound is the library's: PCRE's exported DFA matcher, which C callers
// use, keeps its documented behaviour and runs the same call to its end.
TEST(Pathological, ExportedDfaMatcherHasNoBound) {
  const char *message = nullptr;
  int offset = 0;
  pcre *code = pcre_compile("(a|b)*c", 0, &message, &offset, nullptr);
  ASSERT_NE(code, nullptr);
  std::string subject = alternating(3000);
  int ovector[30];
  int workspace[100];
  EXPECT_EQ(pcre_dfa_exec(code, nullptr, subject.data(), static_cast<int>(subject.size()), 0, 0,
                          ovector, 30, workspace, 100),
            PCRE_ERROR_NOMATCH);
  pcre_free(code);
}

// The allowance grows with the subject: a linear search of a long subject
// is not refused, even where the same work on a short one would be.
TEST(Pathological, DfaBoundGrowsWithTheSubject) {
  EXPECT_EQ(dfa_work_limit(0, 0), kDfaWorkBase);
  EXPECT_EQ(dfa_work_limit(10, 15), kDfaWorkBase) << "a start offset past the end";
  EXPECT_EQ(dfa_work_limit(1 << 20, 0), kDfaWorkBase + kDfaWorkPerByte * (1ul << 20));
  EXPECT_EQ(dfa_work_limit(1 << 20, 1 << 19), kDfaWorkBase + kDfaWorkPerByte * (1ul << 19));
  // What an unsigned long holds, on 32-bit targets too; any offset a
  // caller passes (PCRE then refuses it) without overflow.
  EXPECT_GE(dfa_work_limit(INT32_MAX, 0), kDfaWorkBase);
  EXPECT_GE(dfa_work_limit(INT32_MAX, INT32_MIN), kDfaWorkBase);
  EXPECT_EQ(dfa_work_limit(0, INT32_MAX), kDfaWorkBase);
  // Over a subject it matches from the first byte this takes about 20
  // steps a byte, twice the base over a megabyte.
  pattern p("(?:a|b)*(?:a|b)*(?:a|b)*c");
  offsets_call c;
  dfa(c, p, alternating(1 << 20) + "c", 0, 1000);
  ASSERT_TRUE(c.error.clean()) << c.error.source();
  EXPECT_EQ(c.ends.values().at(0), (1 << 20) + 1);
}

// The bound ends a call at the step that takes its count to zero, nested
// levels' steps counted too: with a bound one above a match's steps the
// match is the unbounded one, with its steps exactly it ends with the match
// limit. A step is one active state at one character: "a" over "a" takes
// two, the character's state and the end's; the lookahead's nested level
// adds its own.
TEST(Pathological, DfaBoundEndsAtTheStepThatReachesIt) {
  struct step_case {
    const char *pattern;
    const char *subject;
    unsigned long steps;
  };
  const step_case cases[] = {
      {"a", "a", 2},
      {"a(?=b)", "ab", 5},
      {"(\\d+)-(\\d+)", "xxxxxxx  12-345", 31},
      {"(a|b)*c", "ababc", 28},
      {"x(?:(?!y).)*z", "xaaz", 26},
  };
  for (const step_case &t : cases) {
    const char *message = nullptr;
    int offset = 0;
    pcre *code = pcre_compile(t.pattern, 0, &message, &offset, nullptr);
    ASSERT_NE(code, nullptr) << t.pattern;
    int length = static_cast<int>(std::strlen(t.subject));
    int unbounded[30], bounded[30], workspace[100];
    int want = pcre_dfa_exec(code, nullptr, t.subject, length, 0, 0, unbounded, 30, workspace, 100);
    ASSERT_EQ(want, 1) << t.pattern;
    for (unsigned long limit : {1ul, t.steps - 1, t.steps})
      EXPECT_EQ(_pcre_dfa_exec_bounded(code, nullptr, t.subject, length, 0, 0, bounded, 30,
                                       workspace, 100, limit),
                PCRE_ERROR_MATCHLIMIT)
          << t.pattern << " with a bound of " << limit;
    for (unsigned long limit : {t.steps + 1, 0ul}) {
      EXPECT_EQ(_pcre_dfa_exec_bounded(code, nullptr, t.subject, length, 0, 0, bounded, 30,
                                       workspace, 100, limit),
                want)
          << t.pattern << " with a bound of " << limit;
      EXPECT_EQ(ints(bounded, bounded + 2), ints(unbounded, unbounded + 2)) << t.pattern;
    }
    pcre_free(code);
  }
}

// A megabyte of log lines, the same every run.
std::string log_text(size_t bytes) {
  static const char *const words[] = {"connection", "from",  "user", "request", "handled",
                                      "in",         "ms",    "the",  "server",  "timeout",
                                      "retry",      "value", "ok",   "queue",   "length"};
  std::string text;
  uint32_t r = 1;
  auto next = [&r] { return r = r * 1103515245u + 12345u; };
  char line[200];
  while (text.size() < bytes) {
    next();
    std::snprintf(line, sizeof line, "2026-12-24 12:%02u:%02u.%03u %s [worker-%u] ", (r >> 8) % 60,
                  (r >> 14) % 60, (r >> 4) % 1000, (r >> 20) % 7 ? "INFO" : "WARN", (r >> 3) % 16);
    text += line;
    for (uint32_t i = 0, n = 6 + (r >> 24) % 10; i < n; i++) {
      text += words[(next() >> 16) % 15];
      text += ' ';
    }
    std::snprintf(line, sizeof line, "id=%u 10.0.%u.%u\n", r % 100000, (r >> 9) % 256,
                  (r >> 17) % 256);
    text += line;
  }
  text.resize(bytes);
  return text;
}

// Searches of ordinary text, most of them through the whole megabyte
// without a match, the costliest up to about 9 steps a byte: the DFA
// matcher's bound refuses none, and each finds what PCRE's unbounded
// matcher finds.
TEST(OrdinaryText, DfaSearchesOfAMegabyteAreNotRefused) {
  const std::string text = log_text(1 << 20);
  const char *const patterns[] = {
      "\\w+",
      "[a-z]+@[a-z.]+",
      "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d+ ERROR .*$",
      "(?m)^\\S+ \\S+ ERROR \\[[^\\]]*\\] .*timeout.*$",
      "(\\d{1,3}\\.){3}\\d{1,3} x",
      "\\bfoo\\b",
      "(?i)fatal|panic|segfault",
      "id=(\\d+) 99\\.",
      "\\s{3,}",
      ".*xyz",
      "[a-z]+ [a-z]+ [a-z]+ xyz",
      "\\d+\\.\\d+\\.\\d+\\.\\d+:\\d+",
      "(?m)^.*timeout.*retry.*queue.*$x",
      "queue length id=\\d+ 10\\.0\\.255\\.255\\n\\z",
  };
  for (const char *text_of_pattern : patterns) {
    SCOPED_TRACE(text_of_pattern);
    pattern p(text_of_pattern);
    offsets_call c;
    dfa(c, p, text, 0, 1000);
    int ovector[75];
    int workspace[1000];
    int want = pcre_dfa_exec(record_of(p).pattern.code, record_of(p).pattern.extra, text.data(),
                             static_cast<int>(text.size()), 0, 0, ovector, 75, workspace, 1000);
    if (want > 0) {
      ASSERT_TRUE(c.error.clean()) << c.error.source();
      EXPECT_EQ(c.starts.values().at(0), ovector[0]);
      EXPECT_EQ(c.ends.values().at(0), ovector[1]);
    } else {
      EXPECT_EQ(want, PCRE_ERROR_NOMATCH);
      EXPECT_EQ(c.error.code(), 65303) << c.error.source();
    }
  }
}

// What the exported pcre_exec finds in `text` with the handle's compiled
// pattern and the recursion limit for this stack, without the library's
// bounds on copies, group ends and the whole call: PCRE's own search.
int plain_search(zorvat_handle handle, const std::string &text, std::vector<int> *ovector) {
  pattern_record &record = record_of(handle);
  ovector->assign(3 * record.pattern.capture_slots, 0);
  pcre_extra local;
  const pcre_extra *extra = stack_safe_extra(record.pattern.extra, &local);
  local.flags &= ~(kPcreExtraChargeCopies | kPcreExtraChargeGroupEnds | kPcreExtraChargeSearch);
  return pcre_exec(record.pattern.code, extra, text.data(), static_cast<int>(text.size()), 0, 0,
                   ovector->data(), static_cast<int>(ovector->size()));
}

// Searches `text` through zorvat_exec and as PCRE's own search, and expects
// the same first match, or no match from both. Returns PCRE's result.
int expect_the_plain_result(const std::string &text_of_pattern, const std::string &text) {
  SCOPED_TRACE(text_of_pattern);
  pattern p(text_of_pattern);
  offsets_call c;
  exec(c, p, text);
  std::vector<int> ovector;
  int want = plain_search(p, text, &ovector);
  if (want > 0) {
    if (!c.error.clean()) {
      ADD_FAILURE() << c.error.source();
      return want;
    }
    EXPECT_EQ(c.starts.values().at(0), ovector[0]);
    EXPECT_EQ(c.ends.values().at(0), ovector[1]);
  } else {
    EXPECT_EQ(want, PCRE_ERROR_NOMATCH);
    EXPECT_EQ(c.error.code(), 65303) << c.error.source();
  }
  return want;
}

// Recursive patterns with vectors long enough for their copies to count,
// searched through a megabyte of log lines, most without a match: the
// bounds on the copies and on group ends refuse none, and each finds what
// the exported pcre_exec, without them, finds.
TEST(OrdinaryText, RecursiveSearchesOfAMegabyteAreNotRefused) {
  const std::string text = log_text(1 << 20);
  const std::string twelve_groups = "()()()()()()()()()()()()";
  const std::string patterns[] = {
      twelve_groups + "(\\d{1,3})\\.(?13)\\.(?13)\\.(?13) x",
      twelve_groups + "(\\w+) (?13) (?13) (?13) (?13) (?13) (?13) (?13) (?13) (?13) (?13) id=9",
      twelve_groups +
          "(?(DEFINE)(?<w>[a-z]+)(?<n>\\d+))(?&w) (?&w) id=(?&n) 10\\.0\\.(?&n)\\.255\\n",
      twelve_groups + "\\[((?:[^\\[\\]]|\\[(?13)\\])*)\\] (\\w+ ){3}xyz",
      twelve_groups + "^((\\d+)[-:. ](?14)[-:. ](?14))(?13)x",
  };
  for (const std::string &text_of_pattern : patterns)
    expect_the_plain_result(text_of_pattern, text);
}

// The costliest searches of ordinary text found, each through a quarter of
// a megabyte of log lines without a match, at up to 172 match() calls a
// byte (a repeated alternation of classes retries every run of the
// characters it takes), or scanning the rest of each line possessively
// from every position. A small limit of the pattern's own makes the
// allowance per byte, not the ten limits, the part that lets them through:
// none is refused, and each ends as PCRE's matcher without the allowance
// ends.
TEST(OrdinaryText, BacktrackingSearchesAreNotRefused) {
  const std::string text = log_text(1 << 18);
  const std::string words =
      "(?:connection|from|user|request|handled|in|ms|the|server|timeout|retry|value|ok|queue|"
      "length)";
  const std::string patterns[] = {
      "(?:[a-z]|[0-9]|\\s|\\.|-)+\\x00",
      "[^\\n]*ZZZ",
      "[^\\n]++\\t",
      "\\S+\\t",
      "(?i)(?:alpha|beta|gamma|delta|epsilon|zeta|eta|theta|iota|kappa|lambda|mu|nu|xi|omicron|pi|"
      "rho|sigma|tau|upsilon|phi|chi|psi|omega)xq",
      "(?:\\w+\\s+){3}xyz",
      "(\\w+)\\s+\\1\\s+\\1\\s+\\1\\s+\\1 zz",
      "\\b" + words + "\\s+" + words + "\\s+XX",
  };
  for (const std::string &body : patterns)
    EXPECT_EQ(expect_the_plain_result("(*LIMIT_MATCH=10000)" + body, text), PCRE_ERROR_NOMATCH);
}

TEST(Pathological, NestingBeyond250IsACompileError) {
  struct row {
    int depth;
    bool compiles;
  };
  for (const row &r : {row{250, true}, row{251, false}}) {
    SCOPED_TRACE(r.depth);
    lv::string text(std::string(r.depth, '(') + "a" + std::string(r.depth, ')'));
    lv::cluster error;
    zorvat_handle h = 0;
    zorvat_create2(&h, text, ZORVAT_NO_STUDY, 0, error.get());
    if (r.compiles) {
      EXPECT_TRUE(error.clean()) << error.source();
      zorvat_close(h, error.get());
    } else {
      EXPECT_EQ(error.code(), -65300);
      EXPECT_EQ(error.source().rfind("zorvat_create2: parentheses are too deeply nested", 0), 0u)
          << error.source();
    }
  }
}
