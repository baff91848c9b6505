#include "handles/lease.h"

#include "handles/record.h"
#include "handles/registry_lock.h"

void report_not_live(const char *name, ErrorCluster *cluster) {
  report_registry_result(registry_result::not_live, name, cluster);
}

registry_result unregister_handle(zorvat_handle handle, handle_slot **slot) {
  if (!registry_lock_take()) return registry_result::lock_timeout;
  handle_registry *registry = live_registry();
  handle_slot *found = registry_find(registry, handle);
  if (found != nullptr) registry_unlink(registry, found);
  registry_lock_release();
  *slot = found;
  return found != nullptr ? registry_result::ok : registry_result::not_live;
}

void finish_close(handle_slot *slot) {
  // The turn comes once the call inside has left; calls that come after
  // find the value gone. The lock is not held here: the wait may last as
  // long as a match.
  turn_enter(&slot->turn);
  turn_leave(&slot->turn);
  // No call reads the record any more, and nothing but the give-back below
  // writes `record` while the slot is taken.
  record_free(slot->record.load(std::memory_order_relaxed));
  // A slot that cannot be given back in time stays taken: never reused,
  // never live again.
  if (!registry_lock_take()) return;
  registry_give_back(live_registry(), slot);
  registry_lock_release();
}

registry_result release_handle(zorvat_handle handle) {
  handle_slot *slot = nullptr;
  registry_result result = unregister_handle(handle, &slot);
  if (result == registry_result::ok) finish_close(slot);
  return result;
}

size_t keep_live_handles(zorvat_handle *values, size_t count) {
  if (!registry_lock_take()) return count;
  handle_registry *registry = live_registry();
  size_t kept = 0;
  for (size_t i = 0; i < count; i++)
    if (registry_find(registry, values[i]) != nullptr) values[kept++] = values[i];
  registry_lock_release();
  return kept;
}
