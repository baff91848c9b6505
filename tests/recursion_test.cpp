// PCRE's walks that follow a subroutine call into the group it names: the
// compiler's can-this-be-empty and fixed-length checks, the study's
// minimum-length walk, both matchers. A chain of groups, each calling the
// one before, makes each of them recurse once a group, far deeper than any
// nesting of parentheses; on LabVIEW's small thread stacks every one must
// end with a clean error or the right match, never past the stack's end.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/stack_guard.h"
#include "heap_hooks.h"
#include "lv.h"
#include "small_stack.h"

namespace {

// (a)((?1))((?2))...: n groups, group k calling group k-1.
std::string chain(size_t n) {
  std::string text = "(a)";
  for (size_t k = 2; k <= n; k++) text += "((?" + std::to_string(k - 1) + "))";
  return text;
}

std::string call(size_t n) { return "(?" + std::to_string(n) + ")"; }

struct builder {
  const char *name;
  std::function<std::string(size_t)> pattern;
  std::function<std::string(size_t)> subject;
  // The one right match over that subject, for both matchers; -1, -1 for
  // none.
  std::function<std::pair<int32_t, int32_t>(size_t)> match;
  // Back references: the DFA matcher refuses them.
  bool back_references = false;
  // The most groups that stay below PCRE's limit on the size of a
  // compiled pattern.
  size_t most_groups = SIZE_MAX;
};

const std::vector<builder> &builders() {
  static const std::vector<builder> all = {
      {"defined chain", [](size_t n) { return "(?(DEFINE)" + chain(n) + ")" + call(n); },
       [](size_t) { return std::string("a"); },
       [](size_t) { return std::make_pair(int32_t{0}, int32_t{1}); }},
      {"chain behind a lookbehind",
       [](size_t n) { return "(?(DEFINE)" + chain(n) + ")(?<=" + call(n) + ")b"; },
       [](size_t) { return std::string("ab"); },
       [](size_t) { return std::make_pair(int32_t{1}, int32_t{2}); }},
      // Over "a" the chain itself fails at its second group: a subject it
      // matches would take the backtracking matcher n^2 / 2 calls, each
      // copying the whole output vector.
      {"quantified call of the chain", [](size_t n) { return chain(n) + "(?:" + call(n) + ")*"; },
       [](size_t) { return std::string("a"); },
       [](size_t) { return std::make_pair(int32_t{-1}, int32_t{-1}); }},
      // Not a chain of calls: the compiler's check whether a repeat can be
      // made possessive follows each optional group into the next.
      {"optional groups after a repeat",
       [](size_t n) {
         std::string text = "\\d*";
         for (size_t k = 0; k < n; k++) text += "(?:a)?";
         return text + "b";
       },
       [](size_t) { return std::string("1b"); },
       [](size_t) { return std::make_pair(int32_t{0}, int32_t{2}); }},
      // Only the study follows back references into their groups, here
      // each a reference to the next: the compile's walks stay shallow,
      // the minimum-length walk goes down the chain, up to the thousand
      // calls PCRE allows it. A reference to a group not yet set fails to
      // match.
      {"back-reference chain",
       [](size_t n) {
         std::string text;
         for (size_t k = 1; k < n; k++) text += "(\\g{" + std::to_string(k + 1) + "})";
         return text + "(a)";
       },
       [](size_t) { return std::string("a"); },
       [](size_t) { return std::make_pair(int32_t{-1}, int32_t{-1}); }, true},
      // No chain either: the compiler writes a bounded repeat of a group
      // as copies, each optional one nested inside the one before, so
      // {0,n} is n levels of groups behind one pair of parentheses. The
      // study's walk for the starting bytes goes into each optional group
      // that can match empty.
      {"lazy bounded repeat of an empty group",
       [](size_t n) { return "(){0," + std::to_string(n) + "}?b"; },
       [](size_t) { return std::string("b"); },
       [](size_t) { return std::make_pair(int32_t{0}, int32_t{1}); }, false, 4000},
      {"greedy bounded repeat of a group that can be empty",
       [](size_t n) { return "(?:a?){0," + std::to_string(n) + "}b"; },
       [](size_t) { return std::string("ab"); },
       [](size_t) { return std::make_pair(int32_t{0}, int32_t{2}); }, false, 4000},
  };
  return all;
}

enum class phase { compile, study, exec, dfa };

const char *phase_name(phase p) {
  switch (p) {
    case phase::compile: return "compile";
    case phase::study: return "compile and study";
    case phase::exec: return "backtracking match";
    case phase::dfa: return "DFA match";
  }
  return "?";
}

bool starts_with(const std::string &text, const std::string &head) {
  return text.rfind(head, 0) == 0;
}

// One trial on the calling thread. Returns the code of the compile (with
// study, for the matches): 0 when the pattern compiled.
int32_t trial(const builder &b, size_t n, phase p) {
  // What a death shows: the trial it died in.
  std::fprintf(stderr, "%s, %zu groups, %s, %zu KiB left\n", b.name, n, phase_name(p),
               stack_remaining() >> 10);
  lv::string text(b.pattern(n));
  lv::cluster error;
  zorvat_handle h = 0;
  zorvat_create2(&h, text, p == phase::compile ? ZORVAT_NO_STUDY : 0, 0, error.get());
  bool compiled = error.clean();
  if (!compiled) {
    bool stack_compile = error.code() == ZORVAT_ERR_COMPILE &&
                         starts_with(error.source(),
                                     "zorvat_create2: parentheses are too deeply nested (stack "
                                     "check)");
    bool stack_study = p != phase::compile && error.code() == ZORVAT_ERR_STUDY &&
                       error.source().find("(stack check)") != std::string::npos;
    EXPECT_TRUE(stack_compile || stack_study) << error.code() << " " << error.source();
    return error.code();
  }
  if (p == phase::exec || p == phase::dfa) {
    lv::string subject(b.subject(n));
    lv::int32s starts, ends;
    lv::cluster result;
    if (p == phase::exec)
      zorvat_exec(h, subject, 0, 0, starts, ends, result.get());
    else
      zorvat_dfa_exec(h, subject, 0, 0, 0, 0, starts, ends, result.get());
    std::pair<int32_t, int32_t> want = b.match(n);
    std::string prefix = p == phase::exec ? "zorvat_exec: " : "zorvat_dfa_exec: ";
    if (result.clean()) {
      EXPECT_NE(want.first, -1) << "matched where nothing matches";
      EXPECT_EQ(starts.values().at(0), want.first);
      EXPECT_EQ(ends.values().at(0), want.second);
    } else if (result.code() == 65303) {
      EXPECT_EQ(want.first, -1) << "no match where one matches";
      EXPECT_EQ(result.source(), prefix + "no match");
    } else {
      // The stack, or for the backtracking matcher the match limit that
      // the chain's quadratic work reaches.
      bool stack = result.code() == ZORVAT_ERR_RECURSION_LIMIT &&
                   result.source() == prefix + "recursion limit";
      bool limit = result.code() == -65308 && result.source() == prefix + "match limit";
      // A thousand optional groups are more DFA states than the default
      // workspace holds.
      bool workspace = p == phase::dfa && result.code() == -65322;
      bool unsupported = p == phase::dfa && b.back_references && result.code() == -65319;
      EXPECT_TRUE(stack || limit || workspace || unsupported)
          << result.code() << " " << result.source();
    }
  }
  lv::cluster closing;
  zorvat_close(h, closing.get());
  return 0;
}

constexpr size_t kMainThread = 0;
const size_t kStacks[] = {size_t{64} << 10, size_t{128} << 10, size_t{256} << 10, kMainThread};

// Every phase on every thread size, in this process.
// The codes of the compiles on the main thread, and of the study on the
// 64 KiB thread.
struct compile_codes {
  std::vector<int32_t> main_thread;
  int32_t study_on_64k = 0;
};

void every_trial(const builder &b, size_t n, compile_codes *codes) {
  for (phase p : {phase::compile, phase::study, phase::exec, phase::dfa}) {
    for (size_t stack : kStacks) {
      SCOPED_TRACE(std::string(b.name) + ", " + std::to_string(n) + " groups, " + phase_name(p) +
                   ", stack " +
                   (stack == kMainThread ? "main" : std::to_string(stack >> 10) + "K"));
      if (stack == kMainThread)
        codes->main_thread.push_back(trial(b, n, p));
      else
        fixture::on_small_stack(stack, [&] {
          // Wine gives a thread at least 1 MiB: use it up to the size
          // asked for first.
          fixture::deep_in_stack(
              stack_remaining,
              [&](size_t room) { return room <= stack || room == kStackRoomUnknown; },
              [&] {
                int32_t code = trial(b, n, p);
                if (stack == kStacks[0] && p == phase::study) codes->study_on_64k = code;
              });
        });
    }
  }
}

// A trial that overflows the stack kills its process: each chain runs in a
// child, so that the suite reports the death instead of dying with it.
TEST(SubroutineChains, EndCleanlyOnEveryThreadStack) {
  for (const builder &b : builders()) {
    for (size_t n : {size_t{1000}, size_t{5000}}) {
      if (n > b.most_groups) continue;
      SCOPED_TRACE(std::string(b.name) + ", " + std::to_string(n) + " groups");
      EXPECT_EXIT(
          {
            // A death test's child shows only what it writes to stderr.
            ::testing::TestPartResultArray failures;
            {
              ::testing::ScopedFakeTestPartResultReporter reporter(
                  ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &failures);
              compile_codes codes;
              every_trial(b, n, &codes);
              // The main thread's stack holds every walk of a thousand
              // groups: the check must not refuse what fits.
              if (n == 1000) {
                for (int32_t code : codes.main_thread) EXPECT_EQ(code, 0);
              }
              // A thousand levels of the study's walk do not fit in 64 KiB
              // on any target, while the compile's walks stay shallow.
              if (b.back_references) {
                EXPECT_EQ(codes.study_on_64k, ZORVAT_ERR_STUDY);
              }
            }
            for (int i = 0; i < failures.size(); i++)
              std::fprintf(stderr, "%s\n", failures.GetTestPartResult(i).message());
            std::exit(failures.size() == 0 ? 0 : 1);
          },
          ::testing::ExitedWithCode(0), "");
    }
  }
}

// The walks' refusals are failures of their own inside PCRE: the compile's
// error after the pattern was allocated, the study's before its data is.
// Each gives back everything, PCRE's blocks and the library's.
TEST(SubroutineChains, RefusedWalksGiveBackEverything) {
  EXPECT_EXIT(
      {
        ::testing::TestPartResultArray failures;
        {
          ::testing::ScopedFakeTestPartResultReporter reporter(
              ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &failures);
          for (const builder &b : builders()) {
            SCOPED_TRACE(b.name);
            heap_hooks::scope heap;
            fixture::on_small_stack(kStacks[0], [&] {
              fixture::deep_in_stack(
                  stack_remaining,
                  [&](size_t room) { return room <= kStacks[0] || room == kStackRoomUnknown; },
                  [&] { trial(b, 1000, phase::dfa); });
            });
            EXPECT_GT(heap.allocations(), 0);
            EXPECT_EQ(heap.live(), 0);
          }
        }
        for (int i = 0; i < failures.size(); i++)
          std::fprintf(stderr, "%s\n", failures.GetTestPartResult(i).message());
        std::exit(failures.size() == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
