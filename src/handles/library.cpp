#include "handles/library.h"

#include "engine/stack_guard.h"
#include "handles/record.h"
#include "handles/registry_lock.h"
#include "labview/report.h"
#include "platform/platform.h"

namespace {

// What calls find before a load, after a failed one and after the unload:
// a table without segments, where no value names a slot.
handle_registry g_no_handles;

}  // namespace

handle_registry *g_live_registry = &g_no_handles;

bool library_attach() {
  if (!platform_attach()) return false;
  stack_guard_attach();
  if (registry_lock_create()) {
    if (registry_lock_take()) {
      handle_registry *made = registry_create();
      if (made != nullptr) g_live_registry = made;
      registry_lock_release();
      if (made != nullptr) return true;
    }
    registry_lock_destroy();
  }
  platform_detach();
  return false;
}

void library_detach() {
  // After a failed load there is nothing to tear down.
  if (g_live_registry == &g_no_handles) return;
  // If the lock cannot be had the registry is left alone, and with it the
  // open handles: freeing what another thread may be using is worse than a
  // leak at unload.
  if (!registry_lock_take()) return;
  while (registry_count(g_live_registry) > 0)
    record_free(registry_remove(g_live_registry, registry_first(g_live_registry)));
  registry_destroy(g_live_registry);
  g_live_registry = &g_no_handles;
  registry_lock_release();
  registry_lock_destroy();
  platform_detach();
}

static_assert(native_values::kBlockBytes == 0 || native_values::kBlockBytes == kRecordBlockBytes,
              "record_place fills the block beside each slot");

registry_result registry_register(pattern_record *record, zorvat_handle *handle) {
  if (!registry_lock_take()) return registry_result::lock_timeout;
  // What a call on the handle reads first, besides the slot and the record,
  // where slots have no blocks to place the record in.
  const pcre_extra *extra = record->pattern.extra;
  slot_hints warm{{record->pattern.code, extra != nullptr ? extra->study_data : nullptr,
                   record->last.ovector()}};
  handle_slot *slot = registry_append(g_live_registry, record, warm, record_place);
  if (slot != nullptr) *handle = slot->value.load(std::memory_order_relaxed);
  registry_lock_release();
  return slot != nullptr ? registry_result::ok : registry_result::no_memory;
}

void report_registry_result(registry_result result, const char *name, ErrorCluster *cluster) {
  switch (result) {
    case registry_result::ok: return;
    case registry_result::not_live: report(code_id::not_a_handle, name, cluster); return;
    case registry_result::no_memory: report(code_id::memory_full, name, cluster); return;
    case registry_result::lock_timeout: report(code_id::lock_timeout, name, cluster); return;
  }
}
