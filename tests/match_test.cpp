// Matching: the offsets, one-capture and split entry points, the match
// preparation they share, and what each leaves in the handle's record.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/pcre.h"
#include "engine/stack_guard.h"
#include "handles/record.h"
#include "heap_hooks.h"
#include "lv.h"
#include "match_fixture.h"
#include "small_stack.h"

namespace {

using fixture::pattern;
using ints = std::vector<int32_t>;

using fixture::record_of;

// ---- every entry point, for what they all share -----------------------------------

// Outputs for any of the twelve; each entry point writes the ones it has.
struct outputs {
  lv::int32s starts{ints{7, 7}};
  lv::int32s ends{ints{7, 7}};
  lv::string substring{"old"};
  lv::bytes before{"b"}, capture{"c"}, after{"a"};
  std::vector<int32_t> counts() const {
    return {starts.count(), ends.count(),    substring.count(),
            before.count(), capture.count(), after.count()};
  }
};

struct entry_point {
  const char *name;
  bool dfa;
  // Calls it with flags (one-word form: shifted into the options word).
  std::function<void(zorvat_handle, StringHandle, int32_t offset, int32_t flags, int32_t options,
                     int32_t capture, outputs &, ErrorCluster *)>
      call;
};

int32_t word(int32_t flags, int32_t options) { return (flags << 28) | options; }

const std::vector<entry_point> &entry_points() {
  static const std::vector<entry_point> all = {
      {"zorvat_exec", false,
       [](zorvat_handle h, StringHandle s, int32_t o, int32_t f, int32_t opt, int32_t, outputs &out,
          ErrorCluster *e) { zorvat_exec(h, s, o, word(f, opt), out.starts, out.ends, e); }},
      {"zorvat_exec2", false,
       [](zorvat_handle h, StringHandle s, int32_t o, int32_t f, int32_t opt, int32_t, outputs &out,
          ErrorCluster *e) { zorvat_exec2(h, s, o, f, opt, out.starts, out.ends, e); }},
      {"zorvat_dfa_exec", true,
       [](zorvat_handle h, StringHandle s, int32_t o, int32_t f, int32_t opt, int32_t, outputs &out,
          ErrorCluster *e) {
         zorvat_dfa_exec(h, s, o, word(f, opt), 0, 0, out.starts, out.ends, e);
       }},
      {"zorvat_dfa_exec2", true,
       [](zorvat_handle h, StringHandle s, int32_t o, int32_t f, int32_t opt, int32_t, outputs &out,
          ErrorCluster *e) { zorvat_dfa_exec2(h, s, o, f, opt, 0, 0, out.starts, out.ends, e); }},
      {"zorvat_exec_substring", false,
       [](zorvat_handle h, StringHandle s, int32_t o, int32_t f, int32_t opt, int32_t c,
          outputs &out,
          ErrorCluster *e) { zorvat_exec_substring(h, s, o, word(f, opt), c, out.substring, e); }},
      {"zorvat_exec_substring2", false,
       [](zorvat_handle h, StringHandle s, int32_t o, int32_t f, int32_t opt, int32_t c,
          outputs &out,
          ErrorCluster *e) { zorvat_exec_substring2(h, s, o, f, opt, c, out.substring, e); }},
      {"zorvat_dfa_exec_substring", true,
       [](zorvat_handle h, StringHandle s, int32_t o, int32_t f, int32_t opt, int32_t c,
          outputs &out, ErrorCluster *e) {
         zorvat_dfa_exec_substring(h, s, o, word(f, opt), c, 0, 0, out.substring, e);
       }},
      {"zorvat_dfa_exec_substring2", true,
       [](zorvat_handle h, StringHandle s, int32_t o, int32_t f, int32_t opt, int32_t c,
          outputs &out, ErrorCluster *e) {
         zorvat_dfa_exec_substring2(h, s, o, f, opt, c, 0, 0, out.substring, e);
       }},
      {"zorvat_exec_substring_ba", false,
       [](zorvat_handle h, StringHandle s, int32_t o, int32_t f, int32_t opt, int32_t c,
          outputs &out, ErrorCluster *e) {
         zorvat_exec_substring_ba(h, s, o, word(f, opt), c, out.before, out.capture, out.after, e);
       }},
      {"zorvat_exec_substring_ba2", false,
       [](zorvat_handle h, StringHandle s, int32_t o, int32_t f, int32_t opt, int32_t c,
          outputs &out, ErrorCluster *e) {
         zorvat_exec_substring_ba2(h, s, o, f, opt, c, out.before, out.capture, out.after, e);
       }},
      {"zorvat_dfa_exec_substring_ba", true,
       [](zorvat_handle h, StringHandle s, int32_t o, int32_t f, int32_t opt, int32_t c,
          outputs &out, ErrorCluster *e) {
         zorvat_dfa_exec_substring_ba(h, s, o, word(f, opt), c, 0, 0, out.before, out.capture,
                                      out.after, e);
       }},
      {"zorvat_dfa_exec_substring_ba2", true,
       [](zorvat_handle h, StringHandle s, int32_t o, int32_t f, int32_t opt, int32_t c,
          outputs &out, ErrorCluster *e) {
         zorvat_dfa_exec_substring_ba2(h, s, o, f, opt, c, 0, 0, out.before, out.capture, out.after,
                                       e);
       }},
  };
  return all;
}

TEST(EveryEntryPoint, IncomingErrorEmptiesOutputsAndTouchesNothing) {
  for (const entry_point &ep : entry_points()) {
    SCOPED_TRACE(ep.name);
    heap_hooks::scope heap;
    int64_t resizes = standin_resize_calls();
    outputs out;
    lv::string subject("abc");
    lv::cluster error(1, 5, "earlier");
    // Not even looked at: a made-up handle is fine here.
    ep.call(0x1234, subject, 0, 0, 0, 0, out, error.get());
    EXPECT_EQ(error.code(), 5);
    EXPECT_EQ(error.source(), "earlier");
    EXPECT_EQ(heap.allocations(), 0);
    EXPECT_EQ(standin_resize_calls(), resizes) << "outputs emptied, not resized";
    std::vector<int32_t> counts = out.counts();
    std::string text = std::string(ep.name);
    bool offsets = text.find("substring") == std::string::npos;
    bool split = text.find("_ba") != std::string::npos;
    EXPECT_EQ(counts[0], offsets ? 0 : 2);
    EXPECT_EQ(counts[2], !offsets && !split ? 0 : 3);
    EXPECT_EQ(counts[3], split ? 0 : 1);
  }
}

TEST(EveryEntryPoint, RejectsAHandleThatIsNotLive) {
  zorvat_handle closed;
  {
    pattern p("a");
    closed = p.handle();
  }
  for (const entry_point &ep : entry_points()) {
    for (zorvat_handle h : {zorvat_handle(0), closed, zorvat_handle(0x10)}) {
      SCOPED_TRACE(ep.name);
      outputs out;
      lv::string subject("abc");
      lv::cluster error;
      ep.call(h, subject, 0, 0, 0, 0, out, error.get());
      EXPECT_EQ(error.status(), 1);
      EXPECT_EQ(error.code(), -65317);
      EXPECT_EQ(error.source(), ep.name);
    }
  }
}

TEST(EveryEntryPoint, NoMatchIsAWarningUnderItsOwnName) {
  for (const entry_point &ep : entry_points()) {
    SCOPED_TRACE(ep.name);
    pattern p("q");
    outputs out;
    lv::string subject("xyz");
    lv::cluster error;
    // ZORVAT_NOMATCH_WARNING or not, a failed match is the warning.
    ep.call(p, subject, 0, ZORVAT_NOMATCH_WARNING, 0, 0, out, error.get());
    EXPECT_EQ(error.status(), 0);
    EXPECT_EQ(error.code(), 65303);
    EXPECT_EQ(error.source(), std::string(ep.name) + ": no match");
    EXPECT_EQ(record_of(p).matched, 0);
  }
}

TEST(EveryEntryPoint, IncomingWarningSurvivesSuccessAndNoMatch) {
  for (const entry_point &ep : entry_points()) {
    for (const char *text : {"abc", "zzz"}) {
      SCOPED_TRACE(ep.name);
      pattern p("b");
      outputs out;
      lv::string subject(text);
      lv::cluster error(0, 65318, "earlier warning");
      ep.call(p, subject, 0, 0, 0, 0, out, error.get());
      EXPECT_EQ(error.status(), 0);
      EXPECT_EQ(error.code(), 65318);
      EXPECT_EQ(error.source(), "earlier warning");
    }
  }
}

TEST(EveryEntryPoint, EngineErrorsReplaceAWarning) {
  struct row {
    const char *what;
    int32_t offset;
    bool null_subject;
    int32_t options;
    int32_t code;
    const char *message;
  };
  const row rows[] = {
      {"offset past the end", 4, false, 0, -65329, "invalid offset"},
      {"negative offset", -1, false, 0, -65329, "invalid offset"},
      // Found by fuzzing: the DFA's work bound once overflowed on these.
      {"most negative offset", INT32_MIN, false, 0, -65329, "invalid offset"},
      {"largest offset", INT32_MAX, false, 0, -65329, "invalid offset"},
      {"null subject", 0, true, 0, -65301, "null"},
      {"option PCRE refuses", 0, false, 0x0FFFFFFF, -65302, "bad option"},
  };
  for (const entry_point &ep : entry_points()) {
    for (const row &r : rows) {
      SCOPED_TRACE(std::string(ep.name) + ": " + r.what);
      pattern p("b");
      outputs out;
      lv::string subject("abc");
      lv::cluster error(0, 65303, "warning");
      ep.call(p, r.null_subject ? nullptr : subject.handle(), r.offset, 0, r.options, 0, out,
              error.get());
      EXPECT_EQ(error.status(), 1);
      EXPECT_EQ(error.code(), r.code);
      EXPECT_EQ(error.source(), std::string(ep.name) + ": " + r.message);
      EXPECT_EQ(record_of(p).matched, 0);
    }
  }
}

// ---- offsets ----------------------------------------------------------------------

struct offsets_call {
  lv::int32s starts, ends;
  lv::cluster error;
};

void exec(offsets_call &c, zorvat_handle h, const std::string &subject, int32_t options = 0,
          int32_t offset = 0) {
  lv::string s(subject);
  zorvat_exec(h, s, offset, options, c.starts, c.ends, c.error.get());
}

void dfa(offsets_call &c, zorvat_handle h, const std::string &subject, int32_t slots = 0,
         int32_t workspace = 0, int32_t options = 0) {
  lv::string s(subject);
  zorvat_dfa_exec(h, s, 0, options, slots, workspace, c.starts, c.ends, c.error.get());
}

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
    EXPECT_EQ(record_of(p).matched, 1);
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
  EXPECT_EQ(record_of(p).matched, 0);
  EXPECT_EQ(record_of(p).ovector_slots, 25);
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
    EXPECT_EQ(record_of(p).matched, 1);
    EXPECT_EQ(record_of(p).ovector[2], 1);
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
  EXPECT_EQ(record_of(p).workspace_count, 50);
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
  EXPECT_EQ(record_of(p).exec_options, PCRE_NOTBOL);
  EXPECT_EQ(record_of(p).exec_flags, ZORVAT_KEEP_SUBJECT | ZORVAT_NOMATCH_WARNING);
  lv::cluster e2;
  zorvat_exec2(p, s, 0, 1, PCRE_NOTEMPTY_ATSTART, c.starts, c.ends, e2.get());
  EXPECT_EQ(record_of(p).exec_options, PCRE_NOTEMPTY_ATSTART) << "all 32 bits reach PCRE";
  EXPECT_EQ(record_of(p).exec_flags, 1);
  EXPECT_EQ(record_of(p).subject_kept, 1);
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
      EXPECT_EQ(rec.subject_kept, r.kept ? 1 : 0);
      EXPECT_EQ(rec.subject_copy != nullptr, r.kept);
      EXPECT_EQ(rec.subject_length, r.kept ? 3 : 0);
      if (r.kept) {
        EXPECT_EQ(std::string(reinterpret_cast<char *>(rec.subject_copy), 3), subject);
      }
    }
  }
}

TEST(Record, DfaReleasesACopyAnEarlierMatchKept) {
  pattern p("(?<n>b)");
  offsets_call c;
  exec(c, p, "abc");
  ASSERT_NE(record_of(p).subject_copy, nullptr);
  heap_hooks::scope heap;
  dfa(c, p, "abc");
  EXPECT_EQ(record_of(p).subject_copy, nullptr);
  EXPECT_EQ(record_of(p).subject_kept, 0);
  EXPECT_EQ(record_of(p).subject_length, 0);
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
  EXPECT_EQ(record_of(p).subject_kept, 1);
  EXPECT_EQ(record_of(p).subject_length, 0);
  EXPECT_EQ(heap.allocations(), 0);
  EXPECT_NE(record_of(p).subject_copy, nullptr) << "the earlier buffer stays attached";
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
  EXPECT_EQ(record_of(p).ovector_slots, 7);
  EXPECT_EQ(record_of(p).workspace_count, 60);
  const int32_t *workspace = record_of(p).workspace;
  dfa(c, p, "ab", 7, 60);
  EXPECT_EQ(record_of(p).workspace, workspace) << "same counts keep the workspace";
  exec(c, p, "ab");
  EXPECT_EQ(record_of(p).ovector_slots, 3);
  EXPECT_EQ(record_of(p).workspace, nullptr);
  EXPECT_EQ(record_of(p).workspace_count, 0);
  heap_hooks::scope heap;
  dfa(c, p, "ab", 7, 60);
  EXPECT_EQ(heap.allocations(), 2) << "ovector and workspace made anew";
}

TEST(Record, DfaMarksPairsPastItsResultUnset) {
  pattern p("a|ab|abc");
  offsets_call c;
  dfa(c, p, "abc");  // three alternatives in a fresh 25-slot ovector
  const pattern_record &rec = record_of(p);
  for (int32_t i = 3; i < rec.ovector_slots; i++) {
    EXPECT_EQ(rec.ovector[2 * i], -1) << i;
    EXPECT_EQ(rec.ovector[2 * i + 1], -1) << i;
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
      for (int32_t i = s.want; i < rec.ovector_slots; i++) {
        EXPECT_EQ(rec.ovector[2 * i], -1) << i;
        EXPECT_EQ(rec.ovector[2 * i + 1], -1) << i;
      }
    }
    if (s.spoil)
      for (int32_t i = 0; i < 2 * rec.ovector_slots; i++) rec.ovector[i] = 77;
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
    ASSERT_EQ(record_of(p).matched, 1);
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
    EXPECT_EQ(rec.ovector_slots, r.want_slots);
    EXPECT_EQ(rec.ovector == nullptr, r.want_slots == 0);
    EXPECT_EQ(rec.workspace_count, r.want_workspace);
    EXPECT_EQ(rec.workspace, nullptr);
    EXPECT_EQ(rec.matched, 1) << "the earlier match stays";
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
  EXPECT_EQ(rec.matched, 0);
  EXPECT_EQ(rec.subject_copy, nullptr);
  EXPECT_EQ(rec.subject_length, 4);
  EXPECT_EQ(rec.subject_kept, 1) << "keeps its previous value";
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
  EXPECT_EQ(record_of(p).matched, 1);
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
  EXPECT_EQ(record_of(p).matched, 0);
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
    EXPECT_EQ(record_of(p).matched, 1);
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

// Everything a matching call allocates is the record's, freed at close.
TEST(Failures, NothingLeaksAcrossASweepOfAllocationFailures) {
  for (int64_t k = 1; k <= 4; k++) {
    SCOPED_TRACE(k);
    heap_hooks::scope heap;
    {
      pattern p("(?<n>b)", ZORVAT_KEEP_SUBJECT);
      offsets_call c;
      heap.fail_at(k);
      dfa(c, p, "abc", 4, 30);
      exec(c, p, "abcd");
      EXPECT_TRUE(c.error.status() == 0 || c.error.code() == 2 || c.error.code() == 42)
          << c.error.code();
    }
    EXPECT_EQ(heap.live(), 0);
  }
}

}  // namespace

// ---- stack safety ----------------------------------------------------------------------

using fixture::on_small_stack;

struct stack_case {
  const char *pattern;
  size_t length;  // of the subject: 'a' repeated, then 'c'
  bool fits;
};

void run_stack_case(const stack_case &c) {
  SCOPED_TRACE(std::string(c.pattern) + " over " + std::to_string(c.length));
  pattern p(c.pattern, ZORVAT_NO_STUDY);
  offsets_call call;
  exec(call, p, std::string(c.length, 'a') + "c");
  if (c.fits) {
    EXPECT_TRUE(call.error.clean()) << call.error.source();
    EXPECT_EQ(call.ends.values().at(0), static_cast<int32_t>(c.length + 1));
  } else {
    EXPECT_EQ(call.error.status(), 1);
    EXPECT_EQ(call.error.code(), -65323);
    EXPECT_EQ(call.error.source(), "zorvat_exec: recursion limit");
  }
  // The handle's own study data is untouched: the same handle matches again.
  offsets_call again;
  exec(again, p, "ac");
  EXPECT_TRUE(again.error.clean());
}

TEST(StackSafety, DeepRecursionOnASmallThreadStackEndsAtTheLimit) {
  for (const stack_case &c :
       {stack_case{"(a|b)*c", 100, true}, stack_case{"(a|b)*c", 100000, false},
        stack_case{"(?:.)*c", 10 << 20, false}})
    on_small_stack(256 * 1024, [&] { run_stack_case(c); });
}

TEST(StackSafety, DeepRecursionOnTheMainThreadEndsAtTheLimit) {
  for (const stack_case &c :
       {stack_case{"(a|b)*c", 2000, true}, stack_case{"(a|b)*c", 10 << 20, false}})
    run_stack_case(c);
}

TEST(StackSafety, OneShotMatchIsGuardedToo) {
  on_small_stack(256 * 1024, [] {
    lv::string subject(std::string(1 << 20, 'a') + "c"), pat("(a|b)*c");
    lv::string before, match, after;
    uint8_t not_empty = 0;
    int32_t start = 0, end = 0;
    lv::cluster error;
    zorvat_regex_string(subject, pat, &not_empty, before, match, after, 0, 0, &start, &end,
                        error.get());
    EXPECT_EQ(error.code(), -65323);
    EXPECT_EQ(error.source(), "zorvat_regex_string: recursion limit");
  });
}

// The DFA matcher recurses for recursions, assertions, conditions and atomic
// groups, several kilobytes a level; it must end with the recursion limit
// wherever the stack runs short, and still match what fits.
struct dfa_stack_case {
  const char *pattern;
  size_t depth;   // how often the nested piece repeats
  size_t stack;   // of the thread; 0 for this (main) thread
  bool must_fit;  // false: the limit, unless the thread got more stack than asked
};

std::string nested(const std::string &open, const std::string &inner, const std::string &close,
                   size_t depth) {
  std::string text;
  for (size_t i = 0; i < depth; i++) text += open;
  text += inner;
  for (size_t i = 0; i < depth; i++) text += close;
  return text;
}

void run_dfa_stack_case(const dfa_stack_case &c) {
  std::string pattern = c.pattern;
  std::string subject(c.depth, 'a');
  if (pattern == "lookaheads") pattern = nested("(?=", "a", ")", c.depth) + "a";
  if (pattern != c.pattern) subject = "a";
  SCOPED_TRACE(pattern.substr(0, 40) + " over " + std::to_string(subject.size()) + " on stack " +
               std::to_string(c.stack));
  size_t room = stack_remaining();
  fixture::pattern p(pattern);
  offsets_call call;
  dfa(call, p, subject);
  // A thread may get more stack than it asked for: glibc hands out cached
  // stacks up to four times the size, wine rounds up to 1 MiB.
  bool more_than_asked = c.stack != 0 && room > c.stack;
  if (c.must_fit || (call.error.clean() && more_than_asked)) {
    ASSERT_TRUE(call.error.clean()) << call.error.source();
    EXPECT_EQ(call.ends.values().at(0), static_cast<int32_t>(subject.size()));
  } else {
    EXPECT_EQ(call.error.status(), 1);
    EXPECT_EQ(call.error.code(), -65323);
    EXPECT_EQ(call.error.source(), "zorvat_dfa_exec: recursion limit");
  }
}

TEST(StackSafety, DfaRecursionEndsAtTheLimitOnEveryStack) {
  const char *recursion = "^(a(?1)?)$";
  // A nested level costs about 8 KiB here (x86-64): a recursion over n
  // bytes takes 2n + 2 of them, n lookaheads n.
  const dfa_stack_case cases[] = {
      {recursion, 5, 64 << 10, false},     {"lookaheads", 10, 64 << 10, false},
      {recursion, 5, 256 << 10, true},     {recursion, 200, 256 << 10, false},
      {"lookaheads", 10, 256 << 10, true}, {"lookaheads", 100, 256 << 10, false},
      {recursion, 200, 0, true},           {recursion, 1000, 0, false},
      {recursion, 100000, 0, false},       {"lookaheads", 200, 0, true},
  };
  for (const dfa_stack_case &c : cases) {
    if (c.stack == 0)
      run_dfa_stack_case(c);
    else
      on_small_stack(c.stack, [&] { run_dfa_stack_case(c); });
  }
}

// Each nested group is a level of the compiler's recursion: up to the
// nesting limit a pattern compiles, or fails with the stack check's compile
// error, whatever the stack; never beyond the stack's end.
void compile_nested_groups(const char *name, size_t depth, size_t stack) {
  SCOPED_TRACE(std::string(name) + ": " + std::to_string(depth) + " groups on stack " +
               std::to_string(stack));
  lv::string text(nested("(", "a", ")", depth));
  lv::cluster error;
  bool compiled = false;
  if (std::string(name) == "zorvat_create2") {
    zorvat_handle h = 0;
    zorvat_create2(&h, text, 0, 0, error.get());
    compiled = error.clean();
    if (compiled) {
      offsets_call call;
      exec(call, h, "a");
      EXPECT_TRUE(call.error.clean() || call.error.code() == -65323) << call.error.source();
      lv::cluster closing;
      zorvat_close(h, closing.get());
    }
  } else {
    lv::string subject("a"), before, match, after;
    uint8_t not_empty = 0;
    int32_t start = 0, end = 0;
    zorvat_regex_string(subject, text, &not_empty, before, match, after, 0, 0, &start, &end,
                        error.get());
    compiled = error.clean() || error.code() == -65323;
  }
  if (depth <= 10) {
    EXPECT_TRUE(compiled) << error.source();
  }
  if (!compiled) {
    EXPECT_EQ(error.code(), -65300);
    EXPECT_EQ(error.source().rfind(
                  std::string(name) + ": parentheses are too deeply nested (stack check)", 0),
              0u)
        << error.source();
  }
}

TEST(StackSafety, NestedGroupsCompileOrFailCleanlyOnSmallStacks) {
  for (const char *name : {"zorvat_create2", "zorvat_regex_string"})
    for (size_t stack : {size_t{64} << 10, size_t{128} << 10})
      for (size_t depth : {1, 10, 50, 100, 200, 250})
        on_small_stack(stack, [&] { compile_nested_groups(name, depth, stack); });
}

// Where the stack is already nearly used up (on Windows even below the floor
// kept clear for the overflow handler) the guard allows the least, never
// the most: the backtracking limit is one level, the DFA matcher and the
// compiler take no nested level.
TEST(StackSafety, ACallDeepInItsStackGetsTheSmallestLimits) {
  on_small_stack(1 << 20, [] {
  // On Linux the floor is the stack's real end, so stop short of it; on
  // Windows go past it, into the margin that is still mapped.
#ifdef _WIN32
    auto done = [](size_t room) { return room == 0; };
#else
    auto done = [](size_t room) { return room < kStackReservedBytes - 4096; };
#endif
    fixture::pattern deep("(a|b)*c"), recursion("^(a(?1)?)$"), plain_pattern("a+c");
    fixture::deep_in_stack(stack_remaining, done, [&] {
      EXPECT_EQ(stack_levels(stack_remaining()), 1u);
      EXPECT_NE(stack_check(), 0);
      offsets_call call;
      exec(call, deep, std::string(100, 'a') + "c");
      EXPECT_EQ(call.error.code(), -65323) << call.error.source();
      offsets_call dfa_call;
      dfa(dfa_call, recursion, "aa");
      EXPECT_EQ(dfa_call.error.code(), -65323) << dfa_call.error.source();
      offsets_call plain;
      dfa(plain, plain_pattern, "aac");
      EXPECT_TRUE(plain.error.clean()) << plain.error.source();
      lv::cluster error;
      zorvat_handle h = 0;
      lv::string group("(a)");
      zorvat_create2(&h, group, 0, 0, error.get());
      EXPECT_EQ(error.source().rfind("zorvat_create2: parentheses are too deeply nested (stack", 0),
                0u)
          << error.source();
    });
  });
}

// The guard's arithmetic, the same on both OSes.
TEST(StackSafety, RoomAndLevelsFromTheFloor) {
  EXPECT_EQ(stack_room(0, 0x100000), kStackRoomUnknown);
  EXPECT_EQ(stack_room(0x100000, 0x100000), 0u);
  EXPECT_EQ(stack_room(0x100000, 0x0F0000), 0u) << "below the floor is no room, not unknown";
  EXPECT_EQ(stack_room(0x100000, 0x180000), 0x80000u);
  EXPECT_EQ(stack_levels(kStackRoomUnknown), 10000000u);
  EXPECT_EQ(stack_levels(0), 1u);
  EXPECT_EQ(stack_levels(kStackReservedBytes), 1u);
  size_t per_level = static_cast<size_t>(stack_frame_bytes()) * 5 / 4;
  EXPECT_EQ(stack_levels(kStackReservedBytes + 100 * per_level + per_level / 2), 100u);
}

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
  EXPECT_EQ(record_of(p).exec_options, PCRE_NO_UTF8_CHECK) << "stored as the caller gave it";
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

// (a|b)*c runs the DFA matcher from every start position to the end of the
// subject: over n bytes of "ab" about 2.7 n^2 steps, 25 million for 3,000
// bytes, where the library's bound allows 10,000,000 plus 100 a byte.
std::string alternating(size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += "ab";
  return text;
}

TEST(Pathological, QuadraticDfaWorkStopsAtTheMatchLimitInEveryDfaEntryPoint) {
  pattern p("(a|b)*c");
  lv::string subject(alternating(3000));
  int dfa_entry_points = 0;
  for (const entry_point &ep : entry_points()) {
    if (!ep.dfa) continue;
    SCOPED_TRACE(ep.name);
    dfa_entry_points++;
    outputs out;
    lv::cluster error;
    ep.call(p, subject, 0, 0, 0, 0, out, error.get());
    EXPECT_EQ(error.status(), 1);
    EXPECT_EQ(error.code(), -65308);
    EXPECT_EQ(error.source(), std::string(ep.name) + ": match limit");
    // The handle is not left in the middle of anything.
    lv::cluster again;
    lv::string short_subject("ababc");
    ep.call(p, short_subject, 0, 0, 0, 0, out, again.get());
    EXPECT_TRUE(again.clean()) << again.source();
  }
  EXPECT_EQ(dfa_entry_points, 6);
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
    int want = pcre_dfa_exec(record_of(p).code, record_of(p).extra, text.data(),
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

// ---- outputs that arrive as null handles -------------------------------------------------

// LabVIEW may pass an empty array or string as a null handle. No function may
// write through one, nor make a handle that could never reach the caller.
TEST(NullOutputs, EveryFunctionLeavesThemAlone) {
  heap_hooks::scope heap;
  pattern p("(?<n>b)(c)?", ZORVAT_KEEP_SUBJECT);
  lv::string name("n");
  int64_t handles = standin_live_handles();
  struct call {
    const char *what;
    std::function<void(StringHandle subject, ErrorCluster *)> run;
  };
  const zorvat_handle h = p;
  StringHandle nul = nullptr;
  Int32ArrayHandle ints_nul = nullptr;
  ByteArrayHandle bytes_nul = nullptr;
  const std::vector<call> calls = {
      {"exec",
       [&](StringHandle s, ErrorCluster *e) { zorvat_exec(h, s, 0, 0, ints_nul, ints_nul, e); }},
      {"dfa_exec",
       [&](StringHandle s, ErrorCluster *e) {
         zorvat_dfa_exec2(h, s, 0, 0, 0, 0, 0, ints_nul, ints_nul, e);
       }},
      {"exec_substring",
       [&](StringHandle s, ErrorCluster *e) { zorvat_exec_substring2(h, s, 0, 0, 0, 1, nul, e); }},
      {"exec_substring_ba",
       [&](StringHandle s, ErrorCluster *e) {
         zorvat_exec_substring_ba2(h, s, 0, 0, 0, 1, bytes_nul, bytes_nul, bytes_nul, e);
       }},
      {"dfa_exec_substring_ba",
       [&](StringHandle s, ErrorCluster *e) {
         zorvat_dfa_exec_substring_ba(h, s, 0, 0, 0, 0, 0, bytes_nul, bytes_nul, bytes_nul, e);
       }},
      {"get_substring_by_index",
       [&](StringHandle, ErrorCluster *e) { zorvat_get_substring_by_index(h, 1, nul, e); }},
      {"get_substring_by_index_ba",
       [&](StringHandle, ErrorCluster *e) {
         zorvat_get_substring_by_index_ba(h, 1, bytes_nul, bytes_nul, bytes_nul, e);
       }},
      {"get_substring",
       [&](StringHandle s, ErrorCluster *e) { zorvat_get_substring(h, s, 1, nul, e); }},
      {"get_named_substring",
       [&](StringHandle, ErrorCluster *e) { zorvat_get_named_substring(h, name, nul, e); }},
      {"get_named_substring_ba",
       [&](StringHandle, ErrorCluster *e) {
         zorvat_get_named_substring_ba(h, name, bytes_nul, bytes_nul, bytes_nul, e);
       }},
      {"regex_string",
       [&](StringHandle s, ErrorCluster *e) {
         lv::string pat("(b)");
         uint8_t not_empty = 0;
         int32_t start = 0, end = 0;
         zorvat_regex_string(s, pat, &not_empty, nul, nul, nul, 0, 1, &start, &end, e);
       }},
  };
  for (const call &c : calls) {
    for (const char *subject : {"abc", "xyz"}) {
      SCOPED_TRACE(std::string(c.what) + " over " + subject);
      lv::string s(subject);
      lv::cluster error;
      // A match first, so that retrieval has something to read (or nothing
      // after "xyz").
      lv::int32s starts, ends;
      zorvat_exec(h, s, 0, 0, starts, ends, error.get());
      lv::cluster e;
      c.run(s, e.get());
      EXPECT_TRUE(e.code() == 0 || e.code() == 65303 || e.code() == -65303) << e.source();
      // And a cluster whose source string is null keeps its status and code.
      ErrorCluster bare{0, 0, nullptr};
      c.run(s, &bare);
      EXPECT_EQ(bare.code, e.code());
    }
  }
  EXPECT_EQ(standin_live_handles(), handles) << "a LabVIEW handle was made for nobody";
}

// The check runs as each nested level begins, so what it cannot see is the
// rest of one level (the compiler's group and branch frames) and PCRE's
// frames below it; the reserve must hold far more than that on every
// build. Also prints the figures.
extern "C" int (*_pcre_stack_check)(void);
namespace {
std::vector<uintptr_t> g_check_frames;
int record_check_frame() {
  g_check_frames.push_back(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
  return stack_check();
}
// The bytes between the checks of the deepest two levels.
size_t bytes_per_level(const std::function<void()> &run) {
  g_check_frames.clear();
  auto installed = _pcre_stack_check;
  _pcre_stack_check = record_check_frame;
  run();
  _pcre_stack_check = installed;
  size_t n = g_check_frames.size();
  return n < 2 ? 0 : g_check_frames[n - 2] - g_check_frames[n - 1];
}
}  // namespace

TEST(StackSafety, TheReserveHoldsMoreThanALevel) {
  size_t dfa_level = bytes_per_level([] {
    fixture::pattern p(nested("(?=", "a", ")", 4) + "a");
    offsets_call call;
    dfa(call, p, "a");
    EXPECT_TRUE(call.error.clean()) << call.error.source();
  });
  size_t compile_level = bytes_per_level([] {
    lv::string text(nested("(", "a", ")", 4));
    lv::cluster error;
    zorvat_handle h = 0;
    zorvat_create2(&h, text, ZORVAT_NO_STUDY, 0, error.get());
    EXPECT_TRUE(error.clean()) << error.source();
    zorvat_close(h, error.get());
  });
  std::printf("bytes per nested level: DFA %zu, compile %zu; backtracking frame %d\n", dfa_level,
              compile_level, stack_frame_bytes());
  EXPECT_GT(dfa_level, 0u);
  EXPECT_GT(compile_level, 0u);
  EXPECT_LT(compile_level * 4, kStackReservedBytes);
}
