// The turn calls on one handle take: one word that a call takes with a
// single compare-and-swap and gives back with a store, and the count of
// callers asleep on it.
#pragma once

#include <atomic>
#include <cstdint>

struct handle_turn {             // zero-initialised: free, no waiters
  std::atomic<uint32_t> word;    // 0 free, 1 held, 2 handed to a parked waiter
  std::atomic<uint32_t> parked;  // waiters asleep or going to sleep
};

// One compare-and-swap 0 -> 1.
inline bool turn_try_enter(handle_turn *t) {
  uint32_t free = 0;
  return t->word.compare_exchange_strong(free, 1, std::memory_order_acquire,
                                         std::memory_order_relaxed);
}

// Waits until the turn is free and takes it; never fails.
void turn_enter_slow(handle_turn *t);

inline void turn_enter(handle_turn *t) {
  if (!turn_try_enter(t)) turn_enter_slow(t);
}

// Gives the turn back: a plain release store while nobody is parked.
inline void turn_leave(handle_turn *t) { t->word.store(0, std::memory_order_release); }
