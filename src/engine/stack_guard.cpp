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

// Bytes of stack left below the caller on this thread, or 0 when unknown.
size_t stack_remaining() {
  uintptr_t floor = platform_stack_floor();
  auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  return floor != 0 && here > floor ? here - floor : 0;
}

const pcre_extra *stack_safe_extra(const pcre_extra *stored, pcre_extra *local) {
  size_t remaining = stack_remaining();
  if (remaining == 0) return stored;  // unknown: keep the configured limits
  size_t usable = remaining > kReservedBytes ? remaining - kReservedBytes : 0;
  // One more frame of margin for the level PCRE is in when it tests the
  // limit.
  unsigned long levels = static_cast<unsigned long>(usable / (stack_frame_bytes() * 5 / 4));
  if (levels == 0) levels = 1;
  unsigned long limit = kConfiguredRecursionLimit;
  if (stored != nullptr && (stored->flags & PCRE_EXTRA_MATCH_LIMIT_RECURSION))
    limit = stored->match_limit_recursion;
  if (levels >= limit) return stored;
  if (stored != nullptr)
    *local = *stored;
  else
    *local = pcre_extra{};
  local->flags |= PCRE_EXTRA_MATCH_LIMIT_RECURSION;
  local->match_limit_recursion = levels;
  return local;
}
