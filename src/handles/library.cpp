#include "handles/library.h"

#include "engine/stack_guard.h"
#include "handles/readers.h"
#include "handles/record.h"
#include "handles/registry.h"
#include "labview/report.h"
#include "platform/platform.h"

namespace {

handle_registry *g_registry = nullptr;  // null before attach, after a failed one, after detach

}  // namespace

bool library_attach() {
  if (!platform_attach()) return false;
  stack_guard_attach();
  if (registry_lock_create()) {
    if (registry_take_exclusive()) {
      g_registry = registry_create();
      registry_release_exclusive();
      if (g_registry != nullptr) return true;
    }
    registry_lock_destroy();
  }
  platform_detach();
  return false;
}

void library_detach() {
  // After a failed load there is nothing to tear down.
  if (g_registry == nullptr) return;
  // If the lock cannot be had the registry is left alone, and with it the
  // open handles: freeing what another thread may be using is worse than a
  // leak at unload.
  if (!registry_take_exclusive()) return;
  while (registry_count(g_registry) > 0) {
    registry_node *node = registry_first(g_registry);
    pattern_record *record = registry_record(g_registry, node);
    registry_remove(g_registry, node);
    record_free(record);
  }
  registry_destroy(g_registry);
  g_registry = nullptr;
  registry_release_exclusive();
  registry_lock_destroy();
  platform_detach();
}

void library_thread_detach() { platform_thread_detach(); }

handle_registry *live_registry() { return g_registry; }

registry_result registry_register(pattern_record *record, zorvat_handle *handle) {
  if (!registry_take_exclusive()) return registry_result::lock_timeout;
  registry_node *node = registry_append(g_registry, record);
  if (node != nullptr) *handle = node->value;
  registry_release_exclusive();
  return node != nullptr ? registry_result::ok : registry_result::no_memory;
}

void report_registry_result(registry_result result, const char *name, ErrorCluster *cluster) {
  switch (result) {
    case registry_result::ok: return;
    case registry_result::not_live: report(code_id::not_a_handle, name, cluster); return;
    case registry_result::no_memory: report(code_id::memory_full, name, cluster); return;
    case registry_result::lock_timeout: report(code_id::lock_timeout, name, cluster); return;
  }
}
