#include "handles/readers.h"

#include <atomic>

#include "platform/platform.h"

namespace {

// registry_lock serialises every change of the registry. A handle check
// does not take it: it marks its reader slot, one per cache line and chosen
// by thread, so that checks on many threads never pass a line between cores,
// and proceeds while no change is under way. A change takes registry_lock,
// announces itself in g_changing and waits for the marked slots to clear.
// Each side publishes its mark before reading the other's (sequentially
// consistent), so at least one of them sees the other. A check that finds a
// change under way, or its slot taken by another thread, waits for
// registry_lock instead and checks under it.
constexpr unsigned kReaderSlots = kPlatformThreadNumbers;
struct alignas(64) reader_slot {
  std::atomic<uint32_t> busy{0};
};
reader_slot g_readers[kReaderSlots];
struct alignas(64) change_flag {
  std::atomic<uint32_t> on{0};
};
change_flag g_changing;
platform_lock *g_registry_lock = nullptr;
bool g_locked_out = true;  // no lock: attach failed, or after detach
uint32_t g_lock_timeout_ms = kRegistryLockTimeoutMs;

unsigned own_slot() { return platform_thread_slot() % kReaderSlots; }

// Marks the slot as a handle check in progress; false when another thread
// sharing it holds it.
bool mark_slot(reader_slot &slot) {
  uint32_t free = 0;
  return slot.busy.compare_exchange_strong(free, 1, std::memory_order_seq_cst);
}

// Waits for the handle checks in progress to leave their slots; false when
// that takes longer than the lock's time-out. Checks hold a slot for a few
// instructions, so the clock is read only once a slot stays busy.
bool drain_readers() {
  uint64_t deadline = 0;
  for (reader_slot &slot : g_readers) {
    for (int spin = 0; slot.busy.load(std::memory_order_seq_cst) != 0; spin++) {
      if (spin < 100) continue;
      platform_yield();
      uint64_t now = platform_milliseconds();
      if (deadline == 0) deadline = now + g_lock_timeout_ms;
      if (now >= deadline) return false;
    }
  }
  return true;
}

}  // namespace

bool registry_lock_create() {
  g_registry_lock = platform_lock_create();
  g_locked_out = g_registry_lock == nullptr;
  return !g_locked_out;
}

void registry_lock_destroy() {
  platform_lock_destroy(g_registry_lock);
  g_registry_lock = nullptr;
  g_locked_out = true;
}

bool registry_take_exclusive() {
  if (g_locked_out) return false;
  if (!platform_lock_take(g_registry_lock, g_lock_timeout_ms)) return false;
  g_changing.on.store(1, std::memory_order_seq_cst);
  if (!drain_readers()) {
    g_changing.on.store(0, std::memory_order_release);
    platform_lock_release(g_registry_lock);
    return false;
  }
  return true;
}

void registry_release_exclusive() {
  g_changing.on.store(0, std::memory_order_release);
  platform_lock_release(g_registry_lock);
}

shared_hold registry_take_shared() {
  if (g_locked_out) return {shared_hold::by::nothing, 0};
  unsigned index = own_slot();
  reader_slot &slot = g_readers[index];
  if (mark_slot(slot)) {
    if (g_changing.on.load(std::memory_order_seq_cst) == 0) return {shared_hold::by::slot, index};
    slot.busy.store(0, std::memory_order_release);
  }
  if (platform_lock_take(g_registry_lock, g_lock_timeout_ms)) return {shared_hold::by::lock, 0};
  return {shared_hold::by::nothing, 0};
}

void registry_release_shared(shared_hold hold) {
  if (hold.kind == shared_hold::by::lock)
    platform_lock_release(g_registry_lock);
  else if (hold.kind == shared_hold::by::slot)
    g_readers[hold.slot].busy.store(0, std::memory_order_release);
}

void library_set_lock_timeout(uint32_t timeout_ms) { g_lock_timeout_ms = timeout_ms; }

bool library_hold_reader_slot(bool hold) {
  reader_slot &slot = g_readers[own_slot()];
  if (hold) return mark_slot(slot);
  slot.busy.store(0, std::memory_order_release);
  return true;
}
