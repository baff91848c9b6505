// The operating-system seams under the library, where they have behaviour of
// their own: the lock under the registry. (The stack floor is the stack
// guard's, in stack_guard_test.cpp; Windows' loader notices are in
// platform_windows_test.cpp.)
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

// The lock under the registry: mutual exclusion under contention, and a
// time-out that gives up without taking or breaking it.
TEST(PlatformLock, ExcludesUnderContentionAndTimesOut) {
  platform_lock *lock = platform_lock_create();
  ASSERT_NE(lock, nullptr);
  int64_t counter = 0;  // deliberately not atomic: the lock must protect it
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++)
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; i++) {
        ASSERT_TRUE(platform_lock_take(lock, 60000));
        counter++;
        platform_lock_release(lock);
      }
    });
  for (auto &t : threads) t.join();
  EXPECT_EQ(counter, 8 * 20000);

  ASSERT_TRUE(platform_lock_take(lock, 0));
  bool taken = true;
  std::thread waiter([&] { taken = platform_lock_take(lock, 30); });
  waiter.join();
  EXPECT_FALSE(taken) << "held elsewhere: the wait must time out";
  platform_lock_release(lock);
  // The timed-out waiter left nothing behind: one take, one release work.
  std::thread again([&] {
    taken = platform_lock_take(lock, 1000);
    if (taken) platform_lock_release(lock);
  });
  again.join();
  EXPECT_TRUE(taken);
  ASSERT_TRUE(platform_lock_take(lock, 0));
  platform_lock_release(lock);
  platform_lock_destroy(lock);
}

// A waiter whose holder lets go within the time-out gets the lock: from the
// hand-over, not by giving up.
TEST(PlatformLock, AWaitWithinItsTimeOutTakesTheLock) {
  platform_lock *lock = platform_lock_create();
  ASSERT_NE(lock, nullptr);
  ASSERT_TRUE(platform_lock_take(lock, 0));
  std::atomic<bool> released{false};
  bool taken = false, taken_after_release = false;
  std::thread waiter([&] {
    taken = platform_lock_take(lock, 60000);
    taken_after_release = released.load();
    if (taken) platform_lock_release(lock);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // past the spin, asleep
  released = true;
  platform_lock_release(lock);
  waiter.join();
  EXPECT_TRUE(taken);
  EXPECT_TRUE(taken_after_release);
  // Nothing is left over: the lock is free again.
  ASSERT_TRUE(platform_lock_take(lock, 0));
  platform_lock_release(lock);
  platform_lock_destroy(lock);
}

// The advice changes nothing a program can see: what was written before it
// is still there, and the memory takes what is written after.
TEST(PlatformHugePages, TheAdviceLeavesTheMemoryAsItWas) {
  const size_t kHuge = platform_huge_page_bytes() != 0 ? platform_huge_page_bytes() : 4096;
  const size_t kBytes = 2 * kHuge;
  std::vector<unsigned char> memory(kBytes + kHuge);
  auto start = (reinterpret_cast<uintptr_t>(memory.data()) + kHuge - 1) & ~uintptr_t{kHuge - 1};
  auto *bytes = reinterpret_cast<unsigned char *>(start);
  for (size_t i = 0; i < kBytes; i += 4096) bytes[i] = static_cast<unsigned char>(1 + (i >> 12));
  platform_prefer_huge_pages(bytes, kBytes);
  for (size_t i = 0; i < kBytes; i += 4096)
    ASSERT_EQ(bytes[i], static_cast<unsigned char>(1 + (i >> 12))) << i;
  for (size_t i = 0; i < kBytes; i += 4096) bytes[i + 1] = 7;
  for (size_t i = 0; i < kBytes; i += 4096) ASSERT_EQ(bytes[i + 1], 7) << i;
}

}  // namespace
