// The turn's slow path: spin briefly, then give the processor away between
// attempts. Nobody parks here, so turn_leave's store is all a release needs.
#include "handles/turn.h"

#include "platform/platform.h"

void turn_enter_slow(handle_turn *t) {
  for (unsigned spin = 0;; spin++) {
    if (t->word.load(std::memory_order_relaxed) == 0 && turn_try_enter(t)) return;
    if (spin >= 64) platform_yield();
  }
}
