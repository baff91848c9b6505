// What every entry point shares, from the one table of entry points
// (tests/support/entry_points.h): an incoming error, a handle that is not
// live, no match, an incoming warning, the engine's errors, and outputs that
// arrive as null handles.
#include "entry_points.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "entry_values.h"
#include "handles/record.h"
#include "heap_hooks.h"
#include "lv.h"
#include "match_fixture.h"

namespace {

using fixture::alternating;
using fixture::pattern;
using fixture::record_of;
using ints = std::vector<int32_t>;

// Outputs for any of the matching entry points, holding something so that
// emptying shows; each entry point writes the ones it has.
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

// The one-match entry points, each called with these arguments.
struct entry_point {
  const char *name;
  entry::writes output;
  void call(zorvat_handle h, StringHandle s, int32_t offset, int32_t flags, int32_t options,
            int32_t capture, outputs &out, ErrorCluster *e) const {
    entry::inputs in;
    in.handle = h;
    in.subject = s;
    in.offset = offset;
    in.flags = flags;
    in.options = options;
    in.index = capture;
    entry::outputs o;
    o.starts = out.starts;
    o.ends = out.ends;
    o.substring = out.substring;
    o.before = out.before;
    o.capture = out.capture;
    o.after = out.after;
    entry::named(name).call(in, o, e);
  }
};

const std::vector<entry_point> &entry_points() {
  static const std::vector<entry_point> all = [] {
    std::vector<entry_point> matching;
    for (const entry::entry_point &ep : entry::kEntryPoints)
      if (ep.what == entry::kind::match) matching.push_back({ep.name, ep.output});
    return matching;
  }();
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
    bool offsets = ep.output == entry::writes::offsets;
    bool split = ep.output == entry::writes::split;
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
    EXPECT_EQ(record_of(p).last.matched(), 0);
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
      EXPECT_EQ(record_of(p).last.matched(), 0);
    }
  }
}

TEST(Pathological, QuadraticDfaWorkStopsAtTheMatchLimitInEveryDfaEntryPoint) {
  pattern p("(a|b)*c");
  lv::string subject(alternating(3000));  // about 25 million steps
  int dfa_entry_points = 0;
  for (const entry_point &ep : entry_points()) {
    if (!entry::named(ep.name).dfa) continue;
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

// A chain of groups each calling the one before, over a subject too short
// for it: counted in calls PCRE finds no match, counted with the copies
// of the offset vector its subroutine calls make it stops at the limit
// that the pattern lowers to keep this quick.
TEST(Pathological, CopiesOfSubroutineCallsStopAtTheMatchLimitInEveryBacktrackingEntryPoint) {
  std::string chain = "(*LIMIT_MATCH=100000)(a)";
  for (int i = 1; i < 100; i++) chain += "((?" + std::to_string(i) + "))";
  chain += "(?:(?100))*";
  pattern p(chain);
  lv::string subject(std::string(60, 'a') + "2" + std::string(90, 'a'));
  lv::string short_subject(std::string(100, 'a'));
  lv::string replacement("<$0>");
  int backtracking_entry_points = 0;
  for (const entry::entry_point &ep : entry::kEntryPoints) {
    if (ep.dfa || (ep.what != entry::kind::match && ep.what != entry::kind::all)) continue;
    SCOPED_TRACE(ep.name);
    backtracking_entry_points++;
    for (StringHandle s : {subject.handle(), short_subject.handle()}) {
      entry::inputs in;
      in.handle = p;
      in.subject = s;
      in.replacement = replacement;
      entry::values written;
      entry::outputs out = written.handles();
      lv::cluster error;
      ep.call(in, out, error.get());
      if (s == subject.handle()) {
        EXPECT_EQ(error.status(), 1);
        EXPECT_EQ(error.code(), -65308);
        EXPECT_EQ(error.source(), std::string(ep.name) + ": match limit");
      } else {
        // The handle is not left in the middle of anything.
        EXPECT_TRUE(error.clean()) << error.source();
      }
    }
  }
  EXPECT_EQ(backtracking_entry_points, 14);
}

// ---- outputs that arrive as null handles -------------------------------------------------

// LabVIEW may pass an empty array or string as a null handle. No function may
// write through one, nor make a handle that could never reach the caller.
TEST(NullOutputs, EveryFunctionLeavesThemAlone) {
  heap_hooks::scope heap;
  pattern p("(?<n>b)(c)?", ZORVAT_KEEP_SUBJECT);
  lv::string name("n"), pat("(b)");
  int64_t handles = standin_live_handles();
  struct call {
    const char *what;
    int32_t index;
    void run(StringHandle s, zorvat_handle h, StringHandle name, StringHandle pattern,
             ErrorCluster *e) const {
      entry::inputs in;
      in.handle = h;
      in.subject = s;
      in.name = name;
      in.pattern = pattern;
      in.index = index;
      entry::outputs none;
      entry::named(what).call(in, none, e);
    }
  };
  const zorvat_handle h = p;
  // Each with every output null; the index where one is taken.
  const std::vector<call> calls = {
      {"zorvat_exec", 0},
      {"zorvat_dfa_exec2", 0},
      {"zorvat_exec_substring2", 1},
      {"zorvat_exec_substring_ba2", 1},
      {"zorvat_dfa_exec_substring_ba", 0},
      {"zorvat_get_substring_by_index", 1},
      {"zorvat_get_substring_by_index_ba", 1},
      {"zorvat_get_substring", 1},
      {"zorvat_get_named_substring", 0},
      {"zorvat_get_named_substring_ba", 0},
      {"zorvat_regex_string", 1},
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
      c.run(s, h, name, pat, e.get());
      EXPECT_TRUE(e.code() == 0 || e.code() == 65303 || e.code() == -65303) << e.source();
      // And a cluster whose source string is null gets the same status, code
      // and text, in a string the library made for it.
      ErrorCluster bare{0, 0, nullptr};
      c.run(s, h, name, pat, &bare);
      EXPECT_EQ(bare.code, e.code());
      EXPECT_EQ(bare.source != nullptr, e.code() != 0);
      if (bare.source != nullptr) {
        EXPECT_EQ(std::string(reinterpret_cast<const char *>((*bare.source)->bytes),
                              static_cast<size_t>((*bare.source)->count)),
                  e.source());
        standin_free_handle(bare.source);
      }
    }
  }
  EXPECT_EQ(standin_live_handles(), handles) << "a LabVIEW handle was made for nobody";
}

}  // namespace
