// A lock with an atomic fast path in front of a semaphore (a benaphore),
// shared by the operating-system files: the semaphore is each system's own,
// the state word and its rules are the same everywhere.
//
// The state word holds the locked bit and, above it, the number of waiters.
// Taking a free lock and releasing one nobody waits for are one atomic
// operation each: no clock read, no kernel call. A release that finds
// waiters hands the lock over through the semaphore; a waiter whose time-out
// expires withdraws, unless a hand-over is already on its way to it, which it
// then takes.
#pragma once

#include <atomic>
#include <cstdint>

// Semaphore: a counting semaphore starting at zero, with
//   bool wait_for(uint32_t timeout_ms);  // true when a post was taken
//   void wait();                         // no time-out
//   void post();
template <typename Semaphore>
struct benaphore {
  std::atomic<long> state{0};
  Semaphore semaphore;
};

namespace benaphore_detail {
constexpr long kLocked = 1;
constexpr long kWaiter = 2;
// Holders keep the lock for a few list operations: a short spin almost
// always gets it without sleeping.
constexpr int kSpinTries = 200;

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}
}  // namespace benaphore_detail

template <typename Semaphore>
bool benaphore_take(benaphore<Semaphore> &lock, uint32_t timeout_ms) {
  using namespace benaphore_detail;
  long state = 0;
  if (lock.state.compare_exchange_strong(state, kLocked, std::memory_order_acquire)) return true;
  for (int spin = 0; spin < kSpinTries; spin++) {
    relax();
    state = lock.state.load(std::memory_order_relaxed);
    if ((state & kLocked) == 0 &&
        lock.state.compare_exchange_weak(state, state | kLocked, std::memory_order_acquire))
      return true;
  }
  state = lock.state.load(std::memory_order_relaxed);
  for (;;) {
    if ((state & kLocked) == 0) {
      if (lock.state.compare_exchange_weak(state, state | kLocked, std::memory_order_acquire))
        return true;
    } else if (lock.state.compare_exchange_weak(state, state + kWaiter,
                                                std::memory_order_relaxed)) {
      break;
    }
  }
  if (lock.semaphore.wait_for(timeout_ms)) {
    std::atomic_thread_fence(std::memory_order_acquire);
    return true;
  }
  state = lock.state.load(std::memory_order_relaxed);
  for (;;) {
    if (state >= kWaiter) {
      if (lock.state.compare_exchange_weak(state, state - kWaiter, std::memory_order_relaxed))
        return false;
    } else {
      // Every waiter's claim has been answered with a hand-over: one of
      // them is ours, and the lock with it.
      lock.semaphore.wait();
      std::atomic_thread_fence(std::memory_order_acquire);
      return true;
    }
  }
}

template <typename Semaphore>
void benaphore_release(benaphore<Semaphore> &lock) {
  using namespace benaphore_detail;
  long state = kLocked;
  if (lock.state.compare_exchange_strong(state, 0, std::memory_order_release)) return;
  for (;;) {
    if (state >= kWaiter) {
      // Still locked, for the waiter the semaphore wakes.
      if (lock.state.compare_exchange_weak(state, state - kWaiter, std::memory_order_release)) {
        lock.semaphore.post();
        return;
      }
    } else if (lock.state.compare_exchange_weak(state, state & ~kLocked,
                                                std::memory_order_release)) {
      return;
    }
  }
}
