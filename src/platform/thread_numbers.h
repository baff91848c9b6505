// Small numbers for live threads, shared by both OS files: each OS keeps a
// thread's number and gives it back when the thread ends.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/platform.h"

namespace thread_numbers {

static_assert(kPlatformThreadNumbers == 64, "one bit of the mask each");
inline std::atomic<uint64_t> g_claimed{0};
inline std::atomic<unsigned> g_extra{0};

// The lowest number no live thread holds; past kPlatformThreadNumbers live
// threads, numbers from there up, which repeat modulo it.
inline unsigned claim() {
  uint64_t claimed = g_claimed.load(std::memory_order_relaxed);
  while (claimed != ~uint64_t{0}) {
    unsigned number = static_cast<unsigned>(__builtin_ctzll(~claimed));
    if (g_claimed.compare_exchange_weak(claimed, claimed | (uint64_t{1} << number),
                                        std::memory_order_relaxed))
      return number;
  }
  return kPlatformThreadNumbers + g_extra.fetch_add(1, std::memory_order_relaxed);
}

inline void give_back(unsigned number) {
  if (number < kPlatformThreadNumbers)
    g_claimed.fetch_and(~(uint64_t{1} << number), std::memory_order_relaxed);
}

}  // namespace thread_numbers
