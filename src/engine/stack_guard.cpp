#include "engine/stack_guard.h"

#include <atomic>

#include "platform/platform.h"

// Set by the library, read by PCRE's compiler and DFA matcher (our patch to
// PCRE): not exported.
extern "C" int (*_pcre_stack_check)(void);

namespace {

// The recursion limit PCRE was built with, asked once at load; a stack whose
// size is unknown matches with it.
unsigned long g_configured_limit = 0;
// Used when PCRE cannot tell its frame size; larger than any build's.
constexpr int kFallbackFrameBytes = 1024;

}  // namespace

void stack_guard_attach() {
  unsigned long limit = 0;
  g_configured_limit =
      pcre_config(PCRE_CONFIG_MATCH_LIMIT_RECURSION, &limit) == 0 && limit != 0 ? limit : 1;
  _pcre_stack_check = stack_check;
}

int stack_frame_bytes() {
  static std::atomic<int> frame{0};
  int bytes = frame.load(std::memory_order_relaxed);
  if (bytes == 0) {
    // PCRE 8.x's documented query: these arguments make pcre_exec return
    // minus the size of one recursion frame.
    int result = pcre_exec(nullptr, nullptr, nullptr, -999, -999, 0, nullptr, 0);
    bytes = result < 0 ? -result : kFallbackFrameBytes;
    frame.store(bytes, std::memory_order_relaxed);
  }
  return bytes;
}

namespace {

// 2^32 / (bytes per level), rounded down, found once: a division on every
// match costs more than the rest of the guard.
uint64_t level_reciprocal() {
  static std::atomic<uint64_t> reciprocal{0};
  uint64_t r = reciprocal.load(std::memory_order_relaxed);
  if (r == 0) {
    // One more frame of margin for the level PCRE is in when it tests the
    // limit.
    uint64_t per_level = static_cast<uint64_t>(stack_frame_bytes()) * 5 / 4;
    r = (uint64_t{1} << 32) / per_level;
    reciprocal.store(r, std::memory_order_relaxed);
  }
  return r;
}

// Levels of recursion that `usable` bytes hold, never more than the exact
// quotient. Stacks past 2 GiB are counted as 2 GiB, still far above any
// recursion limit.
unsigned long levels_in(size_t usable) {
  uint64_t bytes = usable < (size_t{1} << 31) ? usable : (uint64_t{1} << 31);
  return static_cast<unsigned long>((bytes * level_reciprocal()) >> 32);
}

}  // namespace

size_t stack_room(uintptr_t floor, uintptr_t here) {
  if (floor == 0) return kStackRoomUnknown;
  // A call may already run below the floor: on Windows the floor sits above
  // the end of the reservation by a margin kept for the overflow handler.
  // Such a call has no room, which is not the same as an unknown stack.
  return here > floor ? here - floor : 0;
}

size_t stack_remaining() {
  return stack_room(platform_stack_floor(),
                    reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
}

unsigned long stack_levels(size_t room) {
  if (room == kStackRoomUnknown) return g_configured_limit;
  unsigned long levels = levels_in(room > kStackReservedBytes ? room - kStackReservedBytes : 0);
  if (levels == 0) return 1;
  return levels < g_configured_limit ? levels : g_configured_limit;
}

int stack_check() {
  size_t room = stack_remaining();
  return room != kStackRoomUnknown && room < kStackReservedBytes;
}

void stack_prepare_extra(const pcre_extra *stored, pcre_extra *prepared) {
  *prepared = stored != nullptr ? *stored : pcre_extra{};
  prepared->flags |= PCRE_EXTRA_MATCH_LIMIT_RECURSION | kPcreExtraChargeCopies |
                     kPcreExtraChargeGroupEnds | kPcreExtraChargeSearch;
  prepared->match_limit_recursion = g_configured_limit;
}

namespace {

// A frame the memo does not hold: its limit found and memoised. Out of
// line, so that the entry points that inline the guard carry only the
// memo's test, and no value of theirs must survive this path's calls.
__attribute__((noinline)) uintptr_t memo_levels_for(uintptr_t here) {
  platform_stack_memo memo = {here, stack_levels(stack_room(platform_stack_floor(), here))};
  platform_stack_memo_write(memo);
  return memo.levels;
}

}  // namespace

const pcre_extra *stack_limit_extra(pcre_extra *prepared) {
  // The limit depends only on the thread's floor and this frame's address:
  // a caller that matches again from the frame it matched from last, as a
  // loop on a diagram does, gets the limit found then. A local's address
  // marks the frame as well as the frame address does, and leaves the
  // inlining entry point free to use its frame register.
  char mark;
  auto here = reinterpret_cast<uintptr_t>(&mark);
  platform_stack_memo memo = platform_stack_memo_read();
  uintptr_t levels = memo.frame == here ? memo.levels : memo_levels_for(here);
  prepared->match_limit_recursion = static_cast<unsigned long>(levels);
  return prepared;
}

const pcre_extra *stack_safe_extra(const pcre_extra *stored, pcre_extra *local) {
  stack_prepare_extra(stored, local);
  return stack_limit_extra(local);
}
