// The turn of a shared handle.
//
// The state. `word` is free (0), held (1) or handed over (2). `parked`
// counts the waiters (asleep or about to sleep) and carries the marks of
// the looker (kTurnWaking: a looker exists; kTurnWanted: a sleeper was
// woken to become it; kTurnStarvers: it asks for the turn; kTurnProbe: it
// looked and no leave has come since; kTurnDozing: it sleeps until the next
// leave). Marks exist only while the count is not zero: the waiter that
// brings the count to zero writes 0. `parked` changes a few times for each
// look, not with every call, so the sleepers' compare-and-sleep on it
// rarely fails. A waiter that failed to take the turn on its first spin
// counts itself in once and stays counted until it is in. Waiters other
// than the looker sleep on `parked`; the looker sleeps on `word`, so that a
// wake meant for it reaches it and no other.
//
// Mutual exclusion. A call is in exactly when its compare-and-swap took
// `word` from free or from handed over to held; the only writer of free or
// handed over is the call that is in, as it leaves. So at most one call is
// in at any time. The compare-and-swap acquires and the leaving store
// releases, so each call sees everything the one before it did.
//
// The looker. At most one waiter holds kTurnWaking: it sets it with a
// compare-and-swap that finds it clear, and clears it only as it counts
// itself out, once in. A waiter becomes the looker when it finds no looker
// (the first waiter always does) or finds kTurnWanted, which it turns into
// kTurnWaking. A leaving call that finds waiters, no looker and nobody being
// woken sets kTurnWanted and wakes one sleeper on `parked` (unless the turn
// is taken again: the call inside then does the same as it leaves).
//
// Why a busy turn stays with the call inside. The looker takes a free turn
// only after watching it stay free, with no leave clearing its probe, for a
// spin of some microseconds: a call that leaves and comes straight back
// takes the turn again within nanoseconds, and its next leave clears the
// probe. Nobody else takes a free turn once the looker exists, except a
// waiter's one attempt as it counts itself in. So one call after another
// runs at the speed of a call alone, with the record in its caches, paying
// no wake, no sleep and no fence (a leave that finds a looker asking for
// nothing is two plain loads and a store), while the others sleep.
//
// Why a turn that is let go is taken soon. While the leaves keep coming,
// the looker looks every kLookUs; a freed turn that stays free is taken
// within that and its watch. A look that finds its probe still standing
// (no leave since the look before) finds a call inside that is long: the
// looker marks itself dozing and sleeps longer, twice as long each time, up
// to the backstop; the next leaving call clears the mark and wakes it. The
// mark and the leave are the halves of a store-then-load handshake: the
// looker sets the mark, makes the process-wide heavy fence and then reads
// `word`, sleeping only on held; the leave stores `word` and then reads
// `parked` with only a compiler barrier between, as the fast leave does
// (below). The heavy fence forces a full fence into the leaving thread's
// instruction stream, so either the looker sees the turn let go, or the
// leave sees the mark and wakes it.
//
// Fairness, and why a hand-over is always taken. The looker asks for the
// turn once it has looked for kFairAfterUs (kTurnStarvers, followed by the
// heavy fence, so that every leave from then on reads it), then spins a
// while so that it usually takes the hand-over at once, without a wake. A
// leaving call that reads the mark hands the turn over, and only the looker
// may take it from there; a leave that missed the mark freed the turn, and
// the looker that asked takes a free turn without its watch. It looks after
// every sleep, every sleep is timed, and every leave that finds the mark
// wakes it. Once in, it counts itself
// out with its marks, and its first leave calls the next looker, which
// waits its own millisecond. So each waiter is passed over for about a
// millisecond for each waiter ahead of it, and the call inside keeps the
// turn for about a millisecond at a time, one hand-over and one wake each.
//
// Why a waiter always gets in. Every counted waiter is the looker, or
// sleeps while a looker exists or is being woken, or finds neither and
// becomes the looker. The looker gets in (above); as it gets in it clears
// kTurnWaking, and the leave that follows (a slow one: someone is still
// counted) calls the next one, unless a waiter took the part in between.
// A sleeper woken for it, or any waiter that looks at `parked` first,
// takes it.
//
// The first waiter and the fast leave. A leave that read `parked` as zero
// makes only a compiler barrier between its store and its second read; the
// first waiter to count itself in (the count goes from zero) makes the
// process-wide heavy fence before it looks at `word`, so either it sees the
// turn let go or the leave's second read sees the count and takes the slow
// side's wake. Either way that waiter becomes the looker, which looks on
// its own.
//
// What the backstop covers. Where the heavy fence is weaker than its promise
// (a kernel without membarrier's expedited command, an emulator, wine's
// stub of FlushProcessWriteBuffers), or a wake is lost, every sleep is
// still timed: the looker's at most the backstop, the others' the backstop.
// A lost wake costs at most one backstop period, never a hang, and nothing
// depends on telling which system this is.
//
// Processor time. While the call inside keeps the turn, one waiter wakes
// every kLookUs (plus the system's timer slack) for a look of a few
// hundred nanoseconds, and a watch of a few microseconds when it finds the
// turn free between two calls; the others sleep. A newcomer spins only
// when nobody waits; otherwise it goes to sleep at once, instead of adding
// one more processor pulling the turn's cache line away from the call
// inside.
#include "handles/turn.h"

#include <algorithm>

#include "platform/platform.h"

namespace {

// Pauses a newcomer spins through before it sleeps, looking at the word
// between them and trying only when it could take it; the looker waits as
// long for the hand-over it asked for. About 2.5 us on the machines
// measured (a pause takes 25 to 40 ns on current x86), more than a plain
// match at 16 bytes takes inside the turn.
constexpr int kSpins = 100;
// Pauses through which the looker watches a free turn before it takes it:
// far longer than a call that comes straight back stays out.
constexpr int kWatchSpins = 100;
// How long the looker looks before it asks for the turn.
constexpr uint64_t kFairAfterUs = 1000;
// How often the looker looks while the call inside keeps leaving and coming
// back.
constexpr uint32_t kLookUs = 50;

std::atomic<uint32_t> g_backstop_ms{4};
std::atomic<uint64_t> g_backstop_expiries{0};

bool turn_takeable(uint32_t value, bool asked) {
  return value == kTurnFree || (value == kTurnHandedOver && asked);
}

// Takes the turn if the word reads free, or handed over and the caller is
// the looker that asked for it.
bool turn_claim(handle_turn *t, bool asked) {
  uint32_t value = t->word.load(std::memory_order_seq_cst);
  while (turn_takeable(value, asked)) {
    if (t->word.compare_exchange_weak(value, kTurnHeld, std::memory_order_seq_cst,
                                      std::memory_order_seq_cst))
      return true;
  }
  return false;
}

bool turn_spin(handle_turn *t, bool asked) {
  for (int i = 0; i < kSpins; i++) {
    if (turn_takeable(t->word.load(std::memory_order_relaxed), asked) && turn_claim(t, asked))
      return true;
    platform_relax();
  }
  return false;
}

// Counts the caller in; returns the value it left.
uint32_t turn_count_in(handle_turn *t) {
  return t->parked.fetch_add(kTurnWaiter, std::memory_order_seq_cst) + kTurnWaiter;
}

// Counts the caller out, with its marks if it is the looker. The last one
// out leaves 0.
void turn_count_out(handle_turn *t, bool looker) {
  constexpr uint32_t kMarks = kTurnWaking | kTurnStarvers | kTurnProbe | kTurnDozing;
  uint32_t value = t->parked.load(std::memory_order_relaxed);
  for (;;) {
    uint32_t next = value - kTurnWaiter;
    next = (next & kTurnWaiters) == 0 ? 0 : looker ? next & ~kMarks : next;
    if (t->parked.compare_exchange_weak(value, next, std::memory_order_seq_cst,
                                        std::memory_order_relaxed))
      return;
  }
}

// Makes the caller the looker if there is none; `value` is what it last
// read of `parked`, and what it reads now when it does not become it.
bool turn_become_looker(handle_turn *t, uint32_t *value) {
  for (;;) {
    if ((*value & kTurnWaking) != 0) return false;
    uint32_t next = (*value & ~kTurnWanted) | kTurnWaking;
    if (t->parked.compare_exchange_weak(*value, next, std::memory_order_seq_cst,
                                        std::memory_order_seq_cst))
      return true;
  }
}

// Sleeps on `parked` until the caller is the looker.
void turn_wait_to_look(handle_turn *t, uint32_t counted) {
  while (!turn_become_looker(t, &counted)) {
    uint32_t limit_us = g_backstop_ms.load(std::memory_order_relaxed) * 1000u;
    if (!platform_park(&t->parked, counted, limit_us))
      g_backstop_expiries.fetch_add(1, std::memory_order_relaxed);
    counted = t->parked.load(std::memory_order_seq_cst);
  }
}

// Sets the probe; true when it was standing: no leave since it was set.
bool turn_probe(handle_turn *t) {
  return (t->parked.fetch_or(kTurnProbe, std::memory_order_seq_cst) & kTurnProbe) != 0;
}

// A free turn is taken only once it has stayed free, with no leave between,
// through a watch: a call that leaves and comes straight back keeps it.
bool turn_take_let_go(handle_turn *t) {
  turn_probe(t);
  for (int i = 0; i < kWatchSpins; i++) {
    platform_relax();
    if (t->word.load(std::memory_order_relaxed) != kTurnFree) return false;
  }
  if ((t->parked.load(std::memory_order_seq_cst) & kTurnProbe) == 0) return false;
  return turn_claim(t, false);
}

// The looker's watch over the turn; in by the time it returns.
void turn_look(handle_turn *t) {
  const uint64_t since = platform_microseconds();
  bool asked = false;
  // Whether the call inside was seen to come back since the last look.
  bool back = true;
  uint32_t sleep_us = kLookUs;
  for (;;) {
    if (asked) {
      if (turn_claim(t, true)) return;
    } else if (t->word.load(std::memory_order_seq_cst) == kTurnFree) {
      if (turn_take_let_go(t)) return;
      back = true;
    }
    uint64_t waited = platform_microseconds() - since;
    if (!asked && waited >= kFairAfterUs) {
      t->parked.fetch_or(kTurnStarvers, std::memory_order_seq_cst);
      platform_heavy_fence();
      asked = true;
      if (turn_spin(t, true)) return;
    }
    bool leaving = !turn_probe(t) || back;
    back = false;
    uint32_t backstop_us = g_backstop_ms.load(std::memory_order_relaxed) * 1000u;
    uint32_t limit_us = backstop_us;
    // Asks on time, without a wake.
    if (!asked) limit_us = uint32_t(std::min<uint64_t>(limit_us, kFairAfterUs - waited));
    sleep_us = leaving ? kLookUs : std::min(sleep_us * 2, backstop_us);
    sleep_us = std::max(std::min(sleep_us, limit_us), 1u);
    if (!leaving) {
      // No leave since the last look: a long call is inside, and its leave
      // wakes this waiter (the mark, then the look at the word: the
      // handshake above).
      if ((t->parked.fetch_or(kTurnDozing, std::memory_order_seq_cst) & kTurnDozing) == 0)
        platform_heavy_fence();
      if (t->word.load(std::memory_order_seq_cst) != kTurnHeld) continue;
    }
    if (!platform_park(&t->word, kTurnHeld, sleep_us) && sleep_us == backstop_us)
      g_backstop_expiries.fetch_add(1, std::memory_order_relaxed);
  }
}

// Clears the probe and the dozing mark; returns the value before.
uint32_t turn_count_leave(handle_turn *t) {
  uint32_t value = t->parked.load(std::memory_order_relaxed);
  for (;;) {
    uint32_t next = value & ~(kTurnProbe | kTurnDozing);
    if (t->parked.compare_exchange_weak(value, next, std::memory_order_seq_cst,
                                        std::memory_order_relaxed))
      return value;
  }
}

}  // namespace

void turn_enter_slow(handle_turn *t) {
  // Spinning is for meeting one other call; a queue sleeps.
  if (t->parked.load(std::memory_order_relaxed) == 0 && turn_spin(t, false)) return;
  uint32_t counted = turn_count_in(t);
  if ((counted & kTurnWaiters) == kTurnWaiter) platform_heavy_fence();
  // Counted from here until in: the leaving calls see this waiter.
  if (turn_claim(t, false)) return turn_count_out(t, false);
  turn_wait_to_look(t, counted);
  turn_look(t);
  turn_count_out(t, true);
}

void turn_leave_slow(handle_turn *t) {
  bool hand_over = (t->parked.load(std::memory_order_relaxed) & kTurnStarvers) != 0;
  t->word.store(hand_over ? kTurnHandedOver : kTurnFree, std::memory_order_release);
  // Only the compiler is kept from moving the load above the store: the
  // looker makes the process-wide fence after each mark that asks for this
  // leave's attention.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  uint32_t value = t->parked.load(std::memory_order_relaxed);
  // The usual leave of a busy turn: a looker looks on its own (or is being
  // woken) and asks for nothing.
  if ((value & (kTurnWaking | kTurnWanted)) != 0 &&
      (value & (kTurnProbe | kTurnDozing | kTurnStarvers)) == 0)
    return;
  value = turn_count_leave(t);
  // The looker sleeps on the word while it waits for this leave: the
  // hand-over it asked for, or the end of a long call.
  if ((value & (kTurnStarvers | kTurnDozing)) != 0) platform_unpark(&t->word, platform_wake::one);
  turn_wake_waiter(t);
}

__attribute__((noinline)) void turn_wake_waiter(handle_turn *t) {
  uint32_t value = t->parked.load(std::memory_order_seq_cst);
  for (;;) {
    if ((value & kTurnWaiters) == 0 || (value & (kTurnWaking | kTurnWanted)) != 0) return;
    // Taken again already: the call inside calls a looker when it leaves.
    if (t->word.load(std::memory_order_seq_cst) == kTurnHeld) return;
    if (t->parked.compare_exchange_weak(value, value | kTurnWanted, std::memory_order_seq_cst))
      break;
  }
  platform_unpark(&t->parked, platform_wake::one);
}

void turn_set_backstop(uint32_t ms) { g_backstop_ms.store(ms, std::memory_order_relaxed); }
uint32_t turn_backstop() { return g_backstop_ms.load(std::memory_order_relaxed); }
uint64_t turn_backstop_expiries() { return g_backstop_expiries.load(std::memory_order_relaxed); }
