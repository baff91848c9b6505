// The turn of a shared handle: calls on one handle go in one at a time.
// An uncontended call pays one compare-and-swap to go in and a plain store
// to go out. A call that finds the turn taken spins briefly, then sleeps;
// one sleeper at a time looks at the turn on its own and takes it when the
// call inside stops coming back, or asks for it after about a millisecond
// and is handed it before newcomers. turn.cpp gives the proof.
#pragma once

#include <atomic>
#include <cstdint>

// Zero-initialised: free, nobody waiting. Never moved while in use; a turn
// may be reused for another handle only while nobody is in it or waits.
struct handle_turn {
  std::atomic<uint32_t> word;    // kTurnFree, kTurnHeld or kTurnHandedOver
  std::atomic<uint32_t> parked;  // the waiters and the looker's marks
};

constexpr uint32_t kTurnFree = 0;
constexpr uint32_t kTurnHeld = 1;
// Given by a leaving call to the looker that asked for it: only the looker
// may take it, so neither a newcomer nor the call that just left comes in
// before it.
constexpr uint32_t kTurnHandedOver = 2;

// `parked`: the count of waiters and the marks of the waiter that looks at
// the turn on its own (the looker). Marks exist only while someone waits
// (the waiter that brings the count to zero writes 0), so that `parked`
// reads 0 exactly when nobody waits.
constexpr uint32_t kTurnWaiter = 1u;
constexpr uint32_t kTurnWaiters = 0x00000FFFu;
// A looker exists: leaving calls need not wake another waiter.
constexpr uint32_t kTurnWaking = 1u << 12;
// A leaving call woke a sleeper to become the looker; whichever waiter
// looks at `parked` first takes the part.
constexpr uint32_t kTurnWanted = 1u << 13;
// The looker has looked long enough and asks for the turn: the next leaving
// call hands it over. Only the looker starves, so this is a single mark.
constexpr uint32_t kTurnStarvers = 1u << 14;
// Set by the looker as it looks, cleared by every leave: the looker tells
// from it whether the call inside keeps leaving and coming back.
constexpr uint32_t kTurnProbe = 1u << 15;
// The looker sleeps until the next leaving call wakes it: the call inside
// is a long one.
constexpr uint32_t kTurnDozing = 1u << 16;

inline bool turn_try_enter(handle_turn *t) {
  uint32_t free = kTurnFree;
  return t->word.compare_exchange_strong(free, kTurnHeld, std::memory_order_acquire,
                                         std::memory_order_relaxed);
}

// The slow paths stay out of line, link-time optimisation included: inlined
// into an entry point, their code had it compute and keep the waiting
// count's address in its frame on every uncontended call.
// Spins, then sleeps; in by the time it returns. Never fails.
__attribute__((noinline)) void turn_enter_slow(handle_turn *t);
// The leave of a call that found a waiter before it let go.
__attribute__((noinline)) void turn_leave_slow(handle_turn *t);
// After the turn was let go: wakes a sleeper to become the looker unless
// there is one, one is being woken, or the turn is taken again.
__attribute__((noinline)) void turn_wake_waiter(handle_turn *t);

inline void turn_enter(handle_turn *t) {
  if (!turn_try_enter(t)) turn_enter_slow(t);
}

inline void turn_leave(handle_turn *t) {
  if (t->parked.load(std::memory_order_relaxed) != 0) return turn_leave_slow(t);
  t->word.store(kTurnFree, std::memory_order_release);
  // Only the compiler is kept from moving the load above the store: a waiter
  // that announced itself meanwhile makes the process-wide fence before it
  // looks at the word (turn.cpp).
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (t->parked.load(std::memory_order_relaxed) != 0) turn_wake_waiter(t);
}

// Test seams. Only while no thread is inside a turn's slow paths.
// How long a waiter sleeps at most before it looks again on its own.
void turn_set_backstop(uint32_t ms);
uint32_t turn_backstop();
// Sleeps ended by the backstop rather than by a wake or a change.
uint64_t turn_backstop_expiries();
