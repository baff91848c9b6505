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

pattern_record *handle_check(zorvat_handle handle, const char *name, ErrorCluster *cluster) {
  if (!take_lock()) {
    report_registry_result(registry_result::lock_timeout, name, cluster);
    return nullptr;
  }
  pattern_record *record = nullptr;
  if (registry_contains(g_registry, as_node(handle)) == 0)
    record = registry_record(g_registry, as_node(handle));
  release_lock();
  if (record == nullptr) report_registry_result(registry_result::not_live, name, cluster);
  return record;
}

registry_result release_handle(zorvat_handle handle) {
  if (!take_lock()) return registry_result::lock_timeout;
  if (registry_contains(g_registry, as_node(handle)) != 0) {
    release_lock();
    return registry_result::not_live;
  }
  pattern_record *record = registry_record(g_registry, as_node(handle));
  registry_remove(g_registry, as_node(handle));
  release_lock();
  record_free(record);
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
