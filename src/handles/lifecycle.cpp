#include "handles/lifecycle.h"

#include <atomic>

#include "engine/stack_guard.h"
#include "handles/record.h"
#include "handles/registry.h"
#include "labview/report.h"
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
handle_registry *g_registry = nullptr;
uint32_t g_lock_timeout_ms = kRegistryLockTimeoutMs;

// How a handle check is protected: by its reader slot, or by registry_lock,
// or not at all when the lock could not be had in time.
struct shared_hold {
  enum class by { slot, lock, nothing } kind;
  unsigned slot;  // with by::slot
};

unsigned own_slot() { return platform_thread_slot() % kReaderSlots; }

// Marks the slot as a handle check in progress; false when another thread
// sharing it holds it.
bool mark_slot(reader_slot &slot) {
  uint32_t free = 0;
  return slot.busy.compare_exchange_strong(free, 1, std::memory_order_seq_cst);
}

shared_hold take_shared() {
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
void release_shared(shared_hold hold) {
  if (hold.kind == shared_hold::by::lock)
    platform_lock_release(g_registry_lock);
  else if (hold.kind == shared_hold::by::slot)
    g_readers[hold.slot].busy.store(0, std::memory_order_release);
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

// For a change of the registry: registry_lock, and no handle check in
// progress; or nothing, after a time-out.
bool take_lock() {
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
void release_lock() {
  g_changing.on.store(0, std::memory_order_release);
  platform_lock_release(g_registry_lock);
}

bool create_lock() {
  g_registry_lock = platform_lock_create();
  g_locked_out = g_registry_lock == nullptr;
  return !g_locked_out;
}

void destroy_lock() {
  platform_lock_destroy(g_registry_lock);
  g_registry_lock = nullptr;
  g_locked_out = true;
}

}  // namespace

bool library_attach() {
  if (!platform_attach()) return false;
  stack_guard_attach();
  if (create_lock()) {
    if (take_lock()) {
      g_registry = registry_create();
      release_lock();
      if (g_registry != nullptr) return true;
    }
    destroy_lock();
  }
  platform_detach();
  return false;
}

void library_detach() {
  // After a failed load there is nothing to tear down.
  if (g_locked_out) return;
  // If the lock cannot be had the registry is left alone, and with it the
  // open handles: freeing what another thread may be using is worse than a
  // leak at unload.
  if (!take_lock()) return;
  while (registry_count(g_registry) > 0) {
    registry_node *node = registry_first(g_registry);
    pattern_record *record = registry_record(g_registry, node);
    registry_remove(g_registry, node);
    record_free(record);
  }
  registry_destroy(g_registry);
  g_registry = nullptr;
  release_lock();
  destroy_lock();
  platform_detach();
}

void library_thread_detach() { platform_thread_detach(); }

void library_set_lock_timeout(uint32_t timeout_ms) { g_lock_timeout_ms = timeout_ms; }

bool library_hold_reader_slot(bool hold) {
  reader_slot &slot = g_readers[own_slot()];
  if (hold) return mark_slot(slot);
  slot.busy.store(0, std::memory_order_release);
  return true;
}

registry_result registry_register(pattern_record *record, zorvat_handle *handle) {
  if (!take_lock()) return registry_result::lock_timeout;
  registry_node *node = registry_append(g_registry, record);
  if (node != nullptr) *handle = node->value;
  release_lock();
  return node != nullptr ? registry_result::ok : registry_result::no_memory;
}

record_lease::record_lease(zorvat_handle handle, const char *name, ErrorCluster *cluster) {
  shared_hold taken = take_shared();
  if (taken.kind == shared_hold::by::nothing) {
    report_registry_result(registry_result::lock_timeout, name, cluster);
    return;
  }
  pattern_record *record = registry_record(g_registry, registry_find(g_registry, handle));
  uint32_t before = 0;
  // Taken while no change can be under way: a close cannot slip in between
  // the lookup and the hold.
  if (record != nullptr) before = record->holds.fetch_add(1, std::memory_order_acquire);
  release_shared(taken);
  if (record == nullptr) {
    report_registry_result(registry_result::not_live, name, cluster);
    return;
  }
  // Another call holds the record: wait until it hands the record over.
  if ((before & ~kRecordClosing) != 0) platform_gate_wait(&record->gate);
  record_ = record;
}

record_lease &record_lease::operator=(record_lease &&other) noexcept {
  if (this != &other) {
    release();
    record_ = other.record_;
    other.record_ = nullptr;
  }
  return *this;
}

void record_lease::release() {
  if (record_ == nullptr) return;
  pattern_record *record = record_;
  record_ = nullptr;
  uint32_t before = record->holds.fetch_sub(1, std::memory_order_acq_rel);
  if ((before & ~kRecordClosing) > 1) {
    // The next waiting call goes in; it holds the record, so it is not freed.
    platform_gate_post(&record->gate);
  } else if (before == (kRecordClosing | 1)) {
    // The last holder of a record that was closed meanwhile frees it.
    record_free(record);
  }
}

record_lease open_call(zorvat_handle handle, const char *name, ErrorCluster *cluster,
                       output_action clear, void *outputs) {
  if (cluster->status != kStatusError) {
    record_lease lease(handle, name, cluster);
    if (lease) return lease;
  }
  if (clear != nullptr) clear(outputs);
  return {};
}

registry_result release_handle(zorvat_handle handle) {
  if (!take_lock()) return registry_result::lock_timeout;
  registry_node *node = registry_find(g_registry, handle);
  if (node == nullptr) {
    release_lock();
    return registry_result::not_live;
  }
  pattern_record *record = registry_record(g_registry, node);
  registry_remove(g_registry, node);
  // Unregistered, nobody can take a new hold; whoever holds it last frees it.
  uint32_t holds = record->holds.fetch_or(kRecordClosing, std::memory_order_acq_rel);
  release_lock();
  if (holds == 0) record_free(record);
  return registry_result::ok;
}

size_t keep_live_handles(zorvat_handle *values, size_t count) {
  shared_hold taken = take_shared();
  if (taken.kind == shared_hold::by::nothing) return count;
  size_t kept = 0;
  for (size_t i = 0; i < count; i++)
    if (registry_find(g_registry, values[i]) != nullptr) values[kept++] = values[i];
  release_shared(taken);
  return kept;
}

void report_registry_result(registry_result result, const char *name, ErrorCluster *cluster) {
  switch (result) {
    case registry_result::ok: return;
    case registry_result::not_live: report(code_id::not_a_handle, name, cluster); return;
    case registry_result::no_memory: report(code_id::memory_full, name, cluster); return;
    case registry_result::lock_timeout: report(code_id::lock_timeout, name, cluster); return;
  }
}
