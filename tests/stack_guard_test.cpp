// The stack guard: every match and compile on a thread's stack, however
// small or nearly used up, ends in the recursion limit or a compile error
// instead of running past the stack's end; what the guard allows for the
// room it finds; and on Windows, where the floor lies in the thread's
// reservation.
#include <gtest/gtest.h>
#include <pthread.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/pcre.h"
#include "engine/stack_guard.h"
#include "lv.h"
#include "match_fixture.h"
#include "platform/platform.h"
#include "small_stack.h"

namespace {

using fixture::dfa;
using fixture::exec;
using fixture::offsets_call;
using fixture::pattern;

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

// The limit is remembered per thread and frame: a match from a frame deep in
// the stack after one near its top, and one near the top again after that,
// each get their own frame's limit.
TEST(StackSafety, ALimitFoundInOneFrameIsNotAnothersLimit) {
  on_small_stack(1 << 20, [] {
#ifdef _WIN32
    auto done = [](size_t room) { return room == 0; };
#else
    auto done = [](size_t room) { return room < kStackReservedBytes - 4096; };
#endif
    fixture::pattern deep("(a|b)*c");
    const std::string subject = std::string(100, 'a') + "c";
    for (int round = 0; round < 2; round++) {
      SCOPED_TRACE(round);
      offsets_call shallow;
      exec(shallow, deep, subject);
      EXPECT_TRUE(shallow.error.clean()) << shallow.error.source();
      fixture::deep_in_stack(stack_remaining, done, [&] {
        offsets_call call;
        exec(call, deep, subject);
        EXPECT_EQ(call.error.code(), -65323) << call.error.source();
      });
    }
  });
}

// What the guard gives a caller as the room below it grows: never less than
// one level, never more than the configured limit (which an unknown stack
// gets), never more levels than the room holds beyond the reserve nor fewer
// than half of them, and never fewer for more room.
TEST(StackSafety, LimitsGrowWithTheRoomAndStayWithinIt) {
  unsigned long configured = 0;
  pcre_config(PCRE_CONFIG_MATCH_LIMIT_RECURSION, &configured);
  EXPECT_EQ(stack_room(0, 0x100000), kStackRoomUnknown) << "no floor found";
  EXPECT_EQ(stack_levels(kStackRoomUnknown), configured);
  EXPECT_EQ(stack_room(0x100000, 0x0F0000), 0u) << "below the floor is no room, not unknown";
  EXPECT_EQ(stack_room(0x100000, 0x180000), 0x80000u);
  size_t frame = static_cast<size_t>(stack_frame_bytes());
  unsigned long previous = 0;
  for (size_t room = 0; room <= (size_t{64} << 20); room += room < (1 << 20) ? 4093 : 999983) {
    unsigned long levels = stack_levels(room);
    SCOPED_TRACE(room);
    EXPECT_GE(levels, 1u);
    EXPECT_LE(levels, configured);
    EXPECT_GE(levels, previous);
    size_t usable = room > kStackReservedBytes ? room - kStackReservedBytes : 0;
    if (levels > 1) {
      EXPECT_LE(levels * frame, usable);
    }
    if (levels < configured) {
      EXPECT_GE(2 * (levels + 1) * frame, usable) << "at least half the room is used";
    }
    previous = levels;
  }
  EXPECT_GT(previous, 1000u) << "64 MiB hold more than a thousand levels";
}

// The same through a match: the deepest backtracking match a thread's stack
// allows grows with the stack, and one level deeper ends in the recursion
// limit, not a crash.
size_t deepest_match(size_t stack) {
  size_t deepest = 0;
  on_small_stack(stack, [&] {
    pattern p("(a|b)*c", ZORVAT_NO_STUDY);
    auto fits = [&](size_t n) {
      offsets_call call;
      exec(call, p, std::string(n, 'a') + "c");
      if (!call.error.clean()) {
        EXPECT_EQ(call.error.code(), -65323) << call.error.source();
      }
      return call.error.clean();
    };
    size_t low = 0, high = size_t{1} << 20;  // fits(low), !fits(high)
    ASSERT_FALSE(fits(high));
    while (high - low > 1) {
      size_t mid = low + (high - low) / 2;
      (fits(mid) ? low : high) = mid;
    }
    deepest = low;
  });
  return deepest;
}

TEST(StackSafety, TheDeepestMatchGrowsWithTheStack) {
  size_t previous = 0;
  std::vector<size_t> deepest;
  for (size_t stack : {size_t{128} << 10, size_t{256} << 10, size_t{1} << 20}) {
    SCOPED_TRACE(stack);
    deepest.push_back(deepest_match(stack));
    EXPECT_GT(deepest.back(), 10u);
    EXPECT_GE(deepest.back(), previous);
    previous = deepest.back();
  }
#ifndef _WIN32
  // Wine gives every thread at least 1 MiB; here each has what it asked for.
  EXPECT_GT(deepest[1], deepest[0]);
  EXPECT_GT(deepest[2], deepest[1]);
#endif
}

// The check runs as each nested level begins, so what it cannot see is the
// rest of one level (the compiler's group and branch frames) and PCRE's
// frames below it; the reserve must hold far more than that on every
// build. Also prints the figures.
}  // namespace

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

#ifdef _WIN32
// Windows raises the overflow when a thread's stack reaches the guard page
// above the pages it guarantees to the overflow handler
// (SetThreadStackGuarantee). The floor must lie above both, or a match that
// the guard allows would overflow before PCRE's limit stops it; and near
// them, or a small LabVIEW thread loses its stack to the margin.
TEST(StackSafety, TheWindowsFloorLiesAboveTheStackGuarantee) {
  for (ULONG guarantee : {ULONG{0}, ULONG{16} << 10, ULONG{32} << 10}) {
    SCOPED_TRACE(guarantee);
    // A new thread each time: a thread's guarantee only ever grows.
    on_small_stack(1 << 20, [&] {
      ULONG asked = guarantee;
      if (guarantee != 0) {
        ASSERT_TRUE(SetThreadStackGuarantee(&asked));
      }
      ULONG kept = 0;
      ASSERT_TRUE(SetThreadStackGuarantee(&kept)) << "0 reads the guarantee back";
      if (guarantee != 0) {
        EXPECT_GE(kept, guarantee);
      }
      ULONG_PTR low = 0, high = 0;
      GetCurrentThreadStackLimits(&low, &high);
      SYSTEM_INFO system;
      GetSystemInfo(&system);
      uintptr_t floor = platform_stack_floor();
      uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
      EXPECT_GE(floor, low + kept + system.dwPageSize) << "the guarantee and the guard page";
      EXPECT_LE(floor, low + (128 << 10)) << "no more than a margin above them";
      EXPECT_LT(floor, here);
      EXPECT_LT(here, high);
    });
  }
}
#endif

}  // namespace
