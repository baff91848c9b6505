#include "handles/lifecycle.h"

#include "handles/record.h"
#include "handles/registry.h"
#include "labview/report.h"
#include "platform/platform.h"

namespace {

platform_lock *g_registry_lock = nullptr;
handle_registry *g_registry = nullptr;
uint32_t g_lock_timeout_ms = kRegistryLockTimeoutMs;

bool take_lock() { return platform_lock_take(g_registry_lock, g_lock_timeout_ms); }
void release_lock() { platform_lock_release(g_registry_lock); }

registry_node *as_node(zorvat_handle handle) { return reinterpret_cast<registry_node *>(handle); }

}  // namespace

bool library_attach() {
  g_registry_lock = platform_lock_create();
  if (g_registry_lock == nullptr) return false;
  if (!take_lock()) {
    platform_lock_destroy(g_registry_lock);
    g_registry_lock = nullptr;
    return false;
  }
  g_registry = registry_create();
  release_lock();
  if (g_registry == nullptr) {
    platform_lock_destroy(g_registry_lock);
    g_registry_lock = nullptr;
    return false;
  }
  return true;
}

void library_detach() {
  // After a failed load there is nothing to tear down.
  if (g_registry_lock == nullptr) return;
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
  platform_lock_destroy(g_registry_lock);
  g_registry_lock = nullptr;
}

void library_set_lock_timeout(uint32_t timeout_ms) { g_lock_timeout_ms = timeout_ms; }

registry_result registry_register(pattern_record *record, registry_node **node) {
  if (!take_lock()) return registry_result::lock_timeout;
  *node = registry_append(g_registry, record);
  release_lock();
  return *node != nullptr ? registry_result::ok : registry_result::no_memory;
}

record_lease::record_lease(zorvat_handle handle, const char *name, ErrorCluster *cluster) {
  if (!take_lock()) {
    report_registry_result(registry_result::lock_timeout, name, cluster);
    return;
  }
  pattern_record *record = nullptr;
  if (registry_contains(g_registry, as_node(handle)) == 0) {
    record = registry_record(g_registry, as_node(handle));
    // Taken under the registry lock: a close cannot slip in between the
    // lookup and the hold.
    record->holds.fetch_add(1, std::memory_order_relaxed);
  }
  release_lock();
  if (record == nullptr) {
    report_registry_result(registry_result::not_live, name, cluster);
    return;
  }
  platform_gate_enter(&record->gate);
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
  platform_gate_leave(&record->gate);
  // The last holder of a record that was closed meanwhile frees it.
  if (record->holds.fetch_sub(1, std::memory_order_acq_rel) == (kRecordClosing | 1))
    record_free(record);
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
