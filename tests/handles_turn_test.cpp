// The turn of a shared handle, behind the exports: calls go in one at a
// time, every waiter gets in (without wakes too, through the backstop), and
// waiting calls are not passed over without end.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "handles/turn.h"
#include "platform/platform.h"
#include "processors.h"

namespace {

// Restores the seams every case may change.
class Turn : public ::testing::Test {
 protected:
  void TearDown() override {
    platform_lose_wakes(false);
    turn_set_backstop(kDefaultBackstop);
  }
  static const uint32_t kDefaultBackstop;
};
const uint32_t Turn::kDefaultBackstop = turn_backstop();

uint32_t waiters(const handle_turn &t) {
  return t.parked.load(std::memory_order_seq_cst) & kTurnWaiters;
}

// Waits (yielding) until `done` holds.
template <typename Done>
void wait_until(Done done) {
  while (!done()) std::this_thread::yield();
}

// What the threads of a case share inside the turn: plain data that a call
// outside it would tear, and a detector of two calls inside at once whose
// relaxed operations give ThreadSanitizer no order it could mistake for the
// turn's.
struct inside {
  uint64_t calls = 0;
  uint32_t first = 0, second = 0;
  std::atomic<int> in{0};
  std::atomic<int> overlaps{0};

  void visit(uint32_t who, int work) {
    if (in.fetch_add(1, std::memory_order_relaxed) != 0)
      overlaps.fetch_add(1, std::memory_order_relaxed);
    first = who;
    for (volatile int i = 0; i < work; i = i + 1) {
    }
    if (second != 0 && first != who) overlaps.fetch_add(1, std::memory_order_relaxed);
    second = who;
    calls++;
    in.fetch_sub(1, std::memory_order_relaxed);
  }
};

struct exclusion_case {
  const char *name;
  int threads;
  int calls;  // per thread
  int work;   // busy loop inside
  bool lose_wakes;
};

class TurnExclusion : public Turn, public ::testing::WithParamInterface<exclusion_case> {};

TEST_P(TurnExclusion, OneCallInsideAtATimeAndEveryCallGetsIn) {
  const exclusion_case &c = GetParam();
  if (c.lose_wakes) {
    platform_lose_wakes(true);
    turn_set_backstop(2);
  }
  handle_turn turn{};
  inside shared;
  std::vector<std::thread> threads;
  for (int i = 0; i < c.threads; i++) {
    threads.emplace_back([&, who = uint32_t(i + 1)] {
      for (int k = 0; k < c.calls; k++) {
        turn_enter(&turn);
        shared.visit(who, c.work);
        turn_leave(&turn);
      }
    });
  }
  for (auto &t : threads) t.join();
  EXPECT_EQ(shared.overlaps.load(), 0);
  EXPECT_EQ(shared.calls, uint64_t(c.threads) * uint64_t(c.calls));
  // Nobody left behind: free, nobody counted, and free for a plain enter.
  EXPECT_EQ(turn.word.load(), kTurnFree);
  EXPECT_EQ(turn.parked.load(), 0u);
  EXPECT_TRUE(turn_try_enter(&turn));
}

INSTANTIATE_TEST_SUITE_P(
    Threads, TurnExclusion,
    ::testing::Values(exclusion_case{"two_short", 2, 200000, 0, false},
                      exclusion_case{"eight_short", 8, 50000, 0, false},
                      exclusion_case{"eight_long", 8, 5000, 2000, false},
                      // Calls longer than the looker's look: it dozes, and
                      // each leave wakes it or hands it the turn.
                      exclusion_case{"four_longer_than_a_look", 4, 40, 1000000, false},
                      // Every wake and the process-wide fence lost: the
                      // backstop alone lets the waiters in.
                      exclusion_case{"four_without_wakes", 4, 300, 2000, true}),
    [](const ::testing::TestParamInfo<exclusion_case> &info) { return info.param.name; });

// Threads that call again as soon as they are out, as parallel loops on one
// handle do: each must keep getting in. Counted in calls, not time: a case
// stops when every thread has made `enough` calls, or when all of them
// together have made `most`. A waiter is handed the turn after about a
// millisecond, plus a call for each starving waiter ahead of it, so even
// eight threads on one processor (where a woken thread waits for the
// processor while the one that woke it runs on) finish within a few million
// short calls; a turn whose waiters can be passed over without end reaches
// the limit instead.
struct fairness_case {
  const char *name;
  int threads;
  int work;  // busy loop inside
  bool one_processor;
  uint64_t most;  // calls of all threads together
};

class TurnFairness : public Turn, public ::testing::WithParamInterface<fairness_case> {};

TEST_P(TurnFairness, EveryThreadKeepsGettingIn) {
  const fairness_case &c = GetParam();
  constexpr uint64_t kEnough = 10;
  const int processor = c.one_processor ? processors::current() : -1;
  handle_turn turn{};
  inside shared;
  std::atomic<int> satisfied{0}, ready{0};
  std::atomic<bool> stop{false};
  std::vector<uint64_t> mine(size_t(c.threads), 0);
  std::vector<std::thread> pool;
  for (int i = 0; i < c.threads; i++) {
    pool.emplace_back([&, i] {
      // Unpinned where the system refuses: the case still holds, less harsh.
      if (processor >= 0) processors::pin(processor);
      ready.fetch_add(1);
      wait_until([&] { return ready.load() == c.threads; });
      uint64_t made = 0;
      while (!stop.load(std::memory_order_relaxed)) {
        turn_enter(&turn);
        shared.visit(uint32_t(i + 1), c.work);
        uint64_t total = shared.calls;
        turn_leave(&turn);
        if (++made == kEnough && satisfied.fetch_add(1) + 1 == c.threads) stop = true;
        if (total >= c.most) stop = true;
      }
      mine[size_t(i)] = made;
    });
  }
  for (auto &t : pool) t.join();
  EXPECT_EQ(shared.overlaps.load(), 0);
  for (int i = 0; i < c.threads; i++)
    EXPECT_GE(mine[size_t(i)], kEnough)
        << "thread " << i << " of " << c.threads << " after " << shared.calls << " calls";
}

INSTANTIATE_TEST_SUITE_P(
    Threads, TurnFairness,
    // A fair turn needed at most some 5 million short calls, or 8000 long
    // ones; one without the hand-over over a million long ones.
    ::testing::Values(fairness_case{"two_one_processor", 2, 0, true, 40000000},
                      fairness_case{"eight_one_processor", 8, 0, true, 40000000},
                      fairness_case{"eight_long_one_processor", 8, 8000, true, 400000},
                      fairness_case{"eight", 8, 0, false, 40000000}),
    [](const ::testing::TestParamInfo<fairness_case> &info) { return info.param.name; });

// Waiters asleep, the holder leaves, nobody else comes: each waiter is woken
// by a leaving call, not by the backstop (set far beyond the case's life, so
// that an expiry shows a lost wake).
class TurnWake : public Turn, public ::testing::WithParamInterface<int> {};

TEST_P(TurnWake, ParkedWaitersWakeWhenTheHolderLeaves) {
  const int count = GetParam();
  turn_set_backstop(120000);
  uint64_t expiries = turn_backstop_expiries();
  handle_turn turn{};
  inside shared;
  ASSERT_TRUE(turn_try_enter(&turn));
  std::vector<std::thread> pool;
  for (int i = 0; i < count; i++) {
    pool.emplace_back([&, who = uint32_t(i + 1)] {
      turn_enter(&turn);
      shared.visit(who, 0);
      turn_leave(&turn);
    });
  }
  wait_until([&] { return waiters(turn) == uint32_t(count); });
  turn_leave(&turn);
  for (auto &t : pool) t.join();
  EXPECT_EQ(shared.calls, uint64_t(count));
  EXPECT_EQ(shared.overlaps.load(), 0);
  EXPECT_EQ(turn_backstop_expiries(), expiries);
  EXPECT_EQ(turn.parked.load(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Waiters, TurnWake, ::testing::Values(1, 4));

// A waiter that has waited long enough is handed the turn: the leaving call
// does not free it, so a newcomer's compare-and-swap fails although nobody
// is inside yet.
TEST_F(Turn, AStarvingWaiterIsHandedTheTurnBeforeNewcomers) {
  turn_set_backstop(120000);
  handle_turn turn{};
  ASSERT_TRUE(turn_try_enter(&turn));
  std::atomic<bool> in{false}, release{false};
  std::thread waiter([&] {
    turn_enter(&turn);
    in = true;
    wait_until([&] { return release.load(); });
    turn_leave(&turn);
  });
  wait_until([&] { return waiters(turn) == 1; });
  // Past the threshold, a wake for no reason: the waiter looks, finds the
  // turn held, and counts itself as starving now.
  uint64_t asleep = platform_microseconds();
  wait_until([&] { return platform_microseconds() - asleep > 3000; });
  platform_unpark(&turn.parked, platform_wake::all);
  wait_until([&] { return (turn.parked.load() & kTurnStarvers) != 0; });
  // Past its spin, asleep, and its wake lost: the waiter cannot take a
  // freed turn before the compare-and-swap below, only a hand-over keeps it.
  uint64_t marked = platform_microseconds();
  wait_until([&] { return platform_microseconds() - marked > 5000; });
  platform_lose_wakes(true);
  turn_leave(&turn);
  bool taken = turn_try_enter(&turn);
  EXPECT_FALSE(taken);
  if (taken) turn_leave(&turn);
  platform_lose_wakes(false);
  platform_unpark(&turn.parked, platform_wake::all);
  wait_until([&] { return in.load(); });
  EXPECT_FALSE(turn_try_enter(&turn));
  release = true;
  waiter.join();
  EXPECT_TRUE(turn_try_enter(&turn));
}

// Without wakes and without the process-wide fence a sleeper is let in by
// the backstop, and the expiry is counted.
TEST_F(Turn, TheBackstopLetsInAWaiterWhoseWakeIsLost) {
  platform_lose_wakes(true);
  turn_set_backstop(2);
  handle_turn turn{};
  ASSERT_TRUE(turn_try_enter(&turn));
  uint64_t expiries = turn_backstop_expiries();
  std::thread waiter([&] {
    turn_enter(&turn);
    turn_leave(&turn);
  });
  // The waiter has slept through a backstop period at least once.
  wait_until([&] { return turn_backstop_expiries() > expiries; });
  turn_leave(&turn);
  waiter.join();
  EXPECT_EQ(turn.parked.load(), 0u);
  EXPECT_TRUE(turn_try_enter(&turn));
}

}  // namespace
