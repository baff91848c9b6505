// The turn of a shared handle.
//
// The state. `word` is free (0), held (1) or handed over (2). `parked`
// counts the waiters (asleep or about to sleep), and among them the starving
// ones, and carries the waking mark; both marks and counts exist only while
// the count is not zero: the waiter that brings the count to zero writes 0.
// A waiter that failed to take the turn on its first spin counts itself in
// once and stays counted until it is in; it counts as starving from the
// first look after it has waited kFairAfterUs (and stays starving). Waiters
// sleep on `parked`, not on `word`, because every change that must end a
// sleep before it begins (a leaving call's waking mark, another waiter's
// count) is a change of `parked`: a park whose expected value is stale
// returns at once.
//
// Mutual exclusion. A call is in exactly when its compare-and-swap took
// `word` from free or from handed over to held; the only writer of free or
// handed over is the call that is in, as it leaves. So at most one call is
// in at any time. The compare-and-swap acquires and the leaving store
// releases, so each call sees everything the one before it did.
//
// Why a hand-over cannot be stolen. Only a starving waiter takes the turn
// from handed over; everyone else takes it only from free. So neither a
// stream of newcomers nor the call that just left (on a single processor
// it runs on while the woken waiter waits for the processor) comes in first.
//
// Why a hand-over is always taken. A leaving call hands over only when it
// counted a starving waiter, and no waiter counted then can have left the
// slow path since: it leaves only by taking `word`, which the leaving call
// held until its store. Every waiter looks at `word` after every sleep, and
// every sleep is timed. The leaving call wakes one sleeper, the longest
// asleep; one that may not take the hand-over (it has not waited long
// enough) passes the wake on. So a starving waiter is reached by the wakes
// or by its own time-out, and takes the turn.
//
// Why a parked waiter always wakes. A waiter counts itself in (a locked
// read-modify-write of `parked`), then looks at `word`, then sleeps on
// `parked` with the value it saw last. A leaving call stores `word`, then
// reads `parked`; when it counts a waiter and no waking mark, it sets the
// mark and wakes one sleeper (unless the turn is already taken again: the
// call inside then does the same as it leaves). Either the waiter sees the
// store, or the leaving call sees the count: the two are the halves of a
// store-then-load handshake, and at least one of them has a full fence
// between its store and its load. On the slow leave (a waiter was counted
// when it began) that is an ordinary fence. On the fast leave (nobody
// counted) there is only a compiler barrier, and the waiter's side makes the
// process-wide heavy fence instead, which forces a full fence into the
// leaving thread's instruction stream: its store is visible before the
// waiter looks, or its read of `parked` comes after the count. Only the
// count that finds nobody counted makes it: a fast leave read `parked` as
// zero, so the first count after that read is such a count, and its
// handshake with the leave settles who acts (the leave wakes, or that waiter
// sees the turn free, and then it or whoever took the turn leaves later with
// a waiter counted, through the slow leave). The waking mark stands for a
// waiter that looks on its own: a waiter that sees it after a sleep (the one
// woken with it, first of all) sleeps at most kPollMs at a time while it
// stands and looks after each sleep. Whoever gets in clears it as it counts
// itself out, and leaves later as every call does, waking the next waiter.
// The mark is set only while a waiter is counted, and one counted then sees
// it after its sleep: a sleep that began before the mark was set ends at
// once (the value changed). So while the mark stands, a leaving call needs
// to wake nobody: the turn it freed is looked at within kPollMs.
//
// What the backstop covers. Where the heavy fence is weaker than its promise
// (a kernel without membarrier's expedited command, an emulator, wine's
// stub of FlushProcessWriteBuffers), the fast leave's handshake can fail:
// the waiter sleeps on an old `word` and the leaving call read an old
// `parked`. Every sleep is therefore timed: such a lost wake costs one
// backstop period, never a hang, and nothing depends on telling which system
// this is.
//
// Eventual fairness, and the speed of a busy turn. One waiter at a time
// looks on its own, every kPollMs; the others sleep. Calls that find the
// turn free take it, so a busy caller keeps it, with the record in its
// caches, and pays no wake and no sleep: one call after another runs at the
// speed of a call alone. After kFairAfterUs the looking waiter starves, and
// the next leaving call hands the turn to it (it spins a while after each
// look, so that it usually takes the hand-over at once, without a wake).
// Once in, it leaves as every call does and wakes the waiter asleep the
// longest, which becomes the one that looks. So the waiters come in one
// after another, each about kFairAfterUs after the one before: a call is
// passed over for about a millisecond for each waiter ahead of it. For the
// same reason a newcomer spins only when nobody sleeps; otherwise it goes to
// sleep at once, instead of adding one more processor pulling the turn's
// cache line away from the call inside.
#include "handles/turn.h"

#include "platform/platform.h"

namespace {

// Pauses a waiter spins through before it sleeps, looking at the word
// between them and trying only when it could take it: about 2.5 us on the
// machines measured (a pause takes 25 to 40 ns on current x86), more than a
// plain match at 16 bytes takes inside the turn.
constexpr int kSpins = 100;
// How long a call waits before the turn is handed to it.
constexpr uint64_t kFairAfterUs = 1000;
// How often the waiter that holds the waking mark looks at the turn.
constexpr uint32_t kPollMs = 1;

std::atomic<uint32_t> g_backstop_ms{4};
std::atomic<uint64_t> g_backstop_expiries{0};

bool turn_takeable(uint32_t value, bool starving) {
  return value == kTurnFree || (value == kTurnHandedOver && starving);
}

// Takes the turn if the word reads free, or handed over and the caller
// starves.
bool turn_claim(handle_turn *t, bool starving) {
  uint32_t value = t->word.load(std::memory_order_seq_cst);
  while (turn_takeable(value, starving)) {
    if (t->word.compare_exchange_weak(value, kTurnHeld, std::memory_order_seq_cst,
                                      std::memory_order_seq_cst))
      return true;
  }
  return false;
}

bool turn_spin(handle_turn *t, bool starving) {
  for (int i = 0; i < kSpins; i++) {
    if (turn_takeable(t->word.load(std::memory_order_relaxed), starving) && turn_claim(t, starving))
      return true;
    platform_relax();
  }
  return false;
}

uint32_t turn_share(bool starving) { return kTurnWaiter + (starving ? kTurnStarver : 0); }

// Counts the caller in; returns the value it left.
uint32_t turn_count_in(handle_turn *t, bool starving) {
  return t->parked.fetch_add(turn_share(starving), std::memory_order_seq_cst) +
         turn_share(starving);
}

// Counts the caller out and clears the waking mark: the caller looks at the
// turn after this. The last one out leaves 0.
void turn_count_out(handle_turn *t, bool starving) {
  uint32_t value = t->parked.load(std::memory_order_relaxed);
  for (;;) {
    uint32_t next = value - turn_share(starving);
    next = (next & kTurnWaiters) == 0 ? 0 : next & ~kTurnWaking;
    if (t->parked.compare_exchange_weak(value, next, std::memory_order_seq_cst,
                                        std::memory_order_relaxed))
      return;
  }
}

}  // namespace

void turn_enter_slow(handle_turn *t) {
  // Spinning is for meeting one other call; a queue sleeps.
  if (t->parked.load(std::memory_order_relaxed) == 0 && turn_spin(t, false)) return;
  uint64_t since = platform_microseconds();
  bool starving = false;
  bool counted_starving = false;
  uint32_t counted = turn_count_in(t, starving);
  if ((counted & kTurnWaiters) == kTurnWaiter) platform_heavy_fence();
  // Counted from here until in: the leaving calls see this waiter.
  bool in = turn_claim(t, starving);
  bool polling = false;
  while (!in) {
    uint32_t limit = polling ? kPollMs : g_backstop_ms.load(std::memory_order_relaxed);
    if (!platform_park(&t->parked, counted, limit) && !polling)
      g_backstop_expiries.fetch_add(1, std::memory_order_relaxed);
    // While the waking mark stands, this waiter looks again on its own:
    // leaving calls wake nobody meanwhile.
    counted = t->parked.load(std::memory_order_seq_cst);
    polling = (counted & kTurnWaking) != 0;
    starving = starving || platform_microseconds() - since >= kFairAfterUs;
    if (starving && !counted_starving) {
      counted = t->parked.fetch_add(kTurnStarver, std::memory_order_seq_cst) + kTurnStarver;
      counted_starving = true;
    }
    in = turn_claim(t, starving) || turn_spin(t, starving);
    // A hand-over this waiter may not take: the wake it took was meant for
    // a waiter that has waited longer.
    if (!in && t->word.load(std::memory_order_seq_cst) == kTurnHandedOver)
      platform_unpark(&t->parked, platform_wake::one);
    if (!in) counted = t->parked.load(std::memory_order_seq_cst);
  }
  turn_count_out(t, counted_starving);
}

void turn_leave_slow(handle_turn *t) {
  bool hand_over = (t->parked.load(std::memory_order_seq_cst) & kTurnStarvers) != 0;
  t->word.store(hand_over ? kTurnHandedOver : kTurnFree, std::memory_order_release);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  // A hand-over wakes even past a waiter that looks on its own: the turn
  // stays idle until a starving waiter takes it.
  if (hand_over)
    platform_unpark(&t->parked, platform_wake::one);
  else
    turn_wake_waiter(t);
}

void turn_wake_waiter(handle_turn *t) {
  uint32_t value = t->parked.load(std::memory_order_seq_cst);
  for (;;) {
    if ((value & kTurnWaiters) == 0 || (value & kTurnWaking) != 0) return;
    // Taken again already: the call inside wakes when it leaves.
    if (t->word.load(std::memory_order_seq_cst) == kTurnHeld) return;
    if (t->parked.compare_exchange_weak(value, value | kTurnWaking, std::memory_order_seq_cst))
      break;
  }
  platform_unpark(&t->parked, platform_wake::one);
}

void turn_set_backstop(uint32_t ms) { g_backstop_ms.store(ms, std::memory_order_relaxed); }
uint32_t turn_backstop() { return g_backstop_ms.load(std::memory_order_relaxed); }
uint64_t turn_backstop_expiries() { return g_backstop_expiries.load(std::memory_order_relaxed); }
