// The turn of a shared handle.
//
// The state. `word` is free (0), held (1) or handed over (2). `parked`
// counts the waiters that have announced themselves (asleep or about to
// sleep), and among them the starving ones, and carries the waking mark,
// which exists only while the count is not zero: the withdrawal that brings
// the count to zero writes 0. A waiter counts itself in before it sleeps and
// out after, as starving if it has waited kFairAfterUs since its first spin
// (a waiter stays starving until it gets in). Waiters sleep on `parked`, not
// on `word`, because every change that must end a sleep before it begins
// (another waiter's count, a leaving call's waking mark) is a change of
// `parked`: a park whose expected value is stale returns at once.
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
// counted a starving waiter, and none of the waiters counted then can have
// left the slow path since: they leave only by taking `word`, which the
// leaving call held until its store. Each of them looks at `word` before
// every sleep (after counting itself in) and after every sleep. The leaving
// call wakes one sleeper after its store unless one is awake already
// (below); a woken waiter that finds the turn handed over but is not
// starving passes the wake on. Wakes go to the longest asleep first, and
// the starving waiters are the ones that have waited longest, so the wake
// reaches one of them, which takes the turn.
//
// Why a parked waiter always wakes. A waiter counts itself in (a locked
// read-modify-write of `parked`), then looks at `word`, then sleeps on
// `parked` with the value its count left. A leaving call stores `word`, then
// reads `parked`; when it counts a waiter and no waking mark, it sets the
// mark and wakes one sleeper. Either the waiter sees the store (and takes
// the turn), or the leaving call sees the count (and wakes it): the two are
// the halves of a store-then-load handshake, and at least one of them has a
// full fence between its store and its load. On the slow leave (a waiter was
// counted when it began) that is an ordinary fence. On the fast leave
// (nobody counted) there is only a compiler barrier, and the waiter's side
// makes the process-wide heavy fence instead, which forces a full fence into
// the leaving thread's instruction stream: its store is visible before the
// waiter looks, or its read of `parked` comes after the count. Only the
// count that finds nobody counted makes it: a fast leave read `parked` as
// zero, so the first count after that read is such a count, and its
// handshake with the leave settles who acts (the leave wakes, or that
// waiter sees the turn free, and then it or whoever took the turn leaves
// later with waiters counted, through the slow leave). The waking mark
// holds wakes back only while a woken waiter has yet to look: a sleep whose
// count was left before the mark was set does not begin (the value
// changed), and every waiter clears the mark as it counts itself out; it
// looks at `word` after that, and since its clearing follows the reads of
// the leaving calls that saw the mark, it sees their stores.
//
// What the backstop covers. Where the heavy fence is weaker than its promise
// (a kernel without membarrier's expedited command, an emulator, wine's
// stub of FlushProcessWriteBuffers), the fast leave's handshake can fail:
// the waiter sleeps on an old `word` and the leaving call read an old
// `parked`. Every sleep is therefore timed: such a lost wake costs one
// backstop period, never a hang, and nothing depends on telling which system
// this is.
//
// Eventual fairness. While a starving waiter is counted, every leaving call
// hands the turn over instead of freeing it. A starving waiter spins a while
// after counting itself in, so that on a machine with processors to spare
// it takes the hand-over at once, without a wake. So a call is passed over
// for about kFairAfterUs, plus one call for each starving waiter ahead of
// it. Calls that do not wait that long take the turn as it frees, so a busy
// caller does not pay a wake and a sleep on every call: the turn stays with
// a thread whose caches hold the record, and one call after another runs at
// the speed of a call alone. For the same reason a newcomer spins only when
// nobody sleeps; otherwise it goes to sleep at once, instead of adding one
// more processor pulling the turn's cache line away from the caller inside.
//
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
  for (;;) {
    starving = starving || platform_microseconds() - since >= kFairAfterUs;
    uint32_t counted = turn_count_in(t, starving);
    if ((counted & kTurnWaiters) == kTurnWaiter) platform_heavy_fence();
    bool in = turn_claim(t, starving) || (starving && turn_spin(t, true));
    bool handed_to_another = false;
    if (!in) {
      if (!platform_park(&t->parked, counted, g_backstop_ms.load(std::memory_order_relaxed)))
        g_backstop_expiries.fetch_add(1, std::memory_order_relaxed);
      in = turn_claim(t, starving);
      handed_to_another = !in && t->word.load(std::memory_order_seq_cst) == kTurnHandedOver;
    }
    turn_count_out(t, starving);
    if (in) return;
    // The wake this waiter may have taken was meant for a starving one.
    if (handed_to_another) turn_wake_waiter(t);
    if (turn_claim(t, starving)) return;
  }
}

void turn_leave_slow(handle_turn *t) {
  bool hand_over = (t->parked.load(std::memory_order_seq_cst) & kTurnStarvers) != 0;
  t->word.store(hand_over ? kTurnHandedOver : kTurnFree, std::memory_order_release);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  turn_wake_waiter(t);
}

void turn_wake_waiter(handle_turn *t) {
  uint32_t value = t->parked.load(std::memory_order_seq_cst);
  for (;;) {
    if ((value & kTurnWaiters) == 0 || (value & kTurnWaking) != 0) return;
    if (t->parked.compare_exchange_weak(value, value | kTurnWaking, std::memory_order_seq_cst))
      break;
  }
  platform_unpark(&t->parked, platform_wake::one);
}

void turn_set_backstop(uint32_t ms) { g_backstop_ms.store(ms, std::memory_order_relaxed); }
uint32_t turn_backstop() { return g_backstop_ms.load(std::memory_order_relaxed); }
uint64_t turn_backstop_expiries() { return g_backstop_expiries.load(std::memory_order_relaxed); }
