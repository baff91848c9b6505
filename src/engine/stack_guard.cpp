#include "engine/stack_guard.h"

#include <atomic>

#include "platform/platform.h"

namespace {

constexpr unsigned long kConfiguredRecursionLimit = 10000000;
// Room kept for pcre_exec's own frame, the callout, and whatever the host
// does on this stack after we return.
constexpr size_t kReservedBytes = 32 * 1024;
// Used when PCRE cannot tell its frame size; larger than any build's.
constexpr int kFallbackFrameBytes = 1024;

}  // namespace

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

// Bytes of stack left below the caller on this thread, or 0 when unknown.
size_t stack_remaining() {
  uintptr_t floor = platform_stack_floor();
  auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  return floor != 0 && here > floor ? here - floor : 0;
}

void stack_prepare_extra(const pcre_extra *stored, pcre_extra *prepared) {
  *prepared = stored != nullptr ? *stored : pcre_extra{};
  prepared->flags |= PCRE_EXTRA_MATCH_LIMIT_RECURSION;
  prepared->match_limit_recursion = kConfiguredRecursionLimit;
}

const pcre_extra *stack_limit_extra(pcre_extra *prepared) {
  unsigned long levels = kConfiguredRecursionLimit;
  if (size_t remaining = stack_remaining()) {  // 0: unknown, keep the configured limit
    size_t usable = remaining > kReservedBytes ? remaining - kReservedBytes : 0;
    levels = levels_in(usable);
    if (levels == 0) levels = 1;
    if (levels > kConfiguredRecursionLimit) levels = kConfiguredRecursionLimit;
  }
  prepared->match_limit_recursion = levels;
  return prepared;
}

const pcre_extra *stack_safe_extra(const pcre_extra *stored, pcre_extra *local) {
  stack_prepare_extra(stored, local);
  return stack_limit_extra(local);
}
