#include "handles/lifecycle.h"

#include "handles/record.h"
#include "handles/registry.h"
#include "labview/report.h"
#include "platform/platform.h"

namespace {

// registry_lock, striped: a handle check takes only its thread's stripe, so
// checks on many threads do not pass one cache line between cores on every
// call; anything that changes the registry takes every stripe, in order.
// Each stripe is a platform lock with the registry lock's time-out.
constexpr unsigned kStripes = 16;
struct alignas(64) lock_stripe {
  platform_lock *lock;
};
lock_stripe g_registry_lock[kStripes];
bool g_locked_out = true;  // no lock: attach failed, or after detach
handle_registry *g_registry = nullptr;
uint32_t g_lock_timeout_ms = kRegistryLockTimeoutMs;

void destroy_stripes() {
  for (lock_stripe &stripe : g_registry_lock) {
    platform_lock_destroy(stripe.lock);
    stripe.lock = nullptr;
  }
  g_locked_out = true;
}

bool create_stripes() {
  for (lock_stripe &stripe : g_registry_lock) {
    stripe.lock = platform_lock_create();
    if (stripe.lock == nullptr) {
      destroy_stripes();
      return false;
    }
  }
  g_locked_out = false;
  return true;
}

// For a handle check: this thread's stripe, or -1 when it timed out.
int take_shared() {
  if (g_locked_out) return -1;
  unsigned stripe = platform_thread_slot() % kStripes;
  return platform_lock_take(g_registry_lock[stripe].lock, g_lock_timeout_ms) ? int(stripe) : -1;
}
void release_shared(int stripe) { platform_lock_release(g_registry_lock[stripe].lock); }

// For a change of the registry: every stripe, or none.
bool take_lock() {
  if (g_locked_out) return false;
  for (unsigned i = 0; i < kStripes; i++) {
    if (!platform_lock_take(g_registry_lock[i].lock, g_lock_timeout_ms)) {
      while (i-- > 0) platform_lock_release(g_registry_lock[i].lock);
      return false;
    }
  }
  return true;
}
void release_lock() {
  for (unsigned i = kStripes; i-- > 0;) platform_lock_release(g_registry_lock[i].lock);
}

registry_node *as_node(zorvat_handle handle) { return reinterpret_cast<registry_node *>(handle); }

}  // namespace

bool library_attach() {
  if (!create_stripes()) return false;
  if (!take_lock()) {
    destroy_stripes();
    return false;
  }
  g_registry = registry_create();
  release_lock();
  if (g_registry == nullptr) {
    destroy_stripes();
    return false;
  }
  return true;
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
  destroy_stripes();
}

void library_set_lock_timeout(uint32_t timeout_ms) { g_lock_timeout_ms = timeout_ms; }

registry_result registry_register(pattern_record *record, registry_node **node) {
  if (!take_lock()) return registry_result::lock_timeout;
  *node = registry_append(g_registry, record);
  release_lock();
  return *node != nullptr ? registry_result::ok : registry_result::no_memory;
}

record_lease::record_lease(zorvat_handle handle, const char *name, ErrorCluster *cluster) {
  int stripe = take_shared();
  if (stripe < 0) {
    report_registry_result(registry_result::lock_timeout, name, cluster);
    return;
  }
  pattern_record *record = nullptr;
  uint32_t before = 0;
  if (registry_contains(g_registry, as_node(handle)) == 0)
    record = registry_record(g_registry, as_node(handle));
  // Taken under the registry lock: a close, which needs every stripe, cannot
  // slip in between the lookup and the hold.
  if (record != nullptr) before = record->holds.fetch_add(1, std::memory_order_acquire);
  release_shared(stripe);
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

registry_result release_handle(zorvat_handle handle) {
  if (!take_lock()) return registry_result::lock_timeout;
  if (registry_contains(g_registry, as_node(handle)) != 0) {
    release_lock();
    return registry_result::not_live;
  }
  pattern_record *record = registry_record(g_registry, as_node(handle));
  registry_remove(g_registry, as_node(handle));
  // Unregistered, nobody can take a new hold; whoever holds it last frees it.
  uint32_t holds = record->holds.fetch_or(kRecordClosing, std::memory_order_acq_rel);
  release_lock();
  if (holds == 0) record_free(record);
  return registry_result::ok;
}

void report_registry_result(registry_result result, const char *name, ErrorCluster *cluster) {
  switch (result) {
    case registry_result::ok: return;
    case registry_result::not_live: report_code(ZORVAT_ERR_NOT_A_HANDLE, name, cluster); return;
    case registry_result::no_memory: report_code(ZORVAT_ERR_MEMORY_FULL, name, cluster); return;
    case registry_result::lock_timeout:
      report_message(1, ZORVAT_ERR_UNKNOWN, name, kLockTimeoutMessage, cluster);
      return;
  }
}
