#include "handles/lease.h"

#include <atomic>

#include "engine/codes.h"
#include "handles/readers.h"
#include "handles/record.h"
#include "handles/registry.h"
#include "handles/turn.h"
#include "platform/platform.h"

record_lease::record_lease(zorvat_handle handle, const char *name, ErrorCluster *cluster) {
  shared_hold taken = registry_take_shared();
  if (taken.kind == shared_hold::by::nothing) {
    report_registry_result(registry_result::lock_timeout, name, cluster);
    return;
  }
  handle_registry *registry = live_registry();
  pattern_record *record = registry_record(registry, registry_find(registry, handle));
  // Taken while no change can be under way: a close cannot slip in between
  // the lookup and the hold.
  if (record != nullptr) record->holds.fetch_add(1, std::memory_order_acquire);
  registry_release_shared(taken);
  if (record == nullptr) {
    report_registry_result(registry_result::not_live, name, cluster);
    return;
  }
  turn_enter(&record->turn);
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
  // Left while still held: the turn's wake touches the record.
  turn_leave(&record->turn);
  uint32_t before = record->holds.fetch_sub(1, std::memory_order_acq_rel);
  if (before == (kRecordClosing | 1)) {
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
  if (!registry_take_exclusive()) return registry_result::lock_timeout;
  handle_registry *registry = live_registry();
  registry_node *node = registry_find(registry, handle);
  if (node == nullptr) {
    registry_release_exclusive();
    return registry_result::not_live;
  }
  pattern_record *record = registry_record(registry, node);
  registry_remove(registry, node);
  // Unregistered, nobody can take a new hold; whoever holds it last frees it.
  uint32_t holds = record->holds.fetch_or(kRecordClosing, std::memory_order_acq_rel);
  registry_release_exclusive();
  if (holds == 0) record_free(record);
  return registry_result::ok;
}

size_t keep_live_handles(zorvat_handle *values, size_t count) {
  shared_hold taken = registry_take_shared();
  if (taken.kind == shared_hold::by::nothing) return count;
  handle_registry *registry = live_registry();
  size_t kept = 0;
  for (size_t i = 0; i < count; i++)
    if (registry_find(registry, values[i]) != nullptr) values[kept++] = values[i];
  registry_release_shared(taken);
  return kept;
}
