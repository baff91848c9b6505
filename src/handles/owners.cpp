// zorvat_create_owned and the node callbacks, and the list of handles each
// node owns.
#include "handles/owners.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/heap.h"
#include "handles/compile.h"
#include "handles/lease.h"
#include "labview/report.h"
#include "platform/platform.h"

namespace {

// A heap block: this header, then `capacity` handle values.
struct owner_list {
  size_t count;
  size_t capacity;
};

constexpr size_t kOwnerListFirstCapacity = 8;

zorvat_handle *owned_values(owner_list *list) {
  return reinterpret_cast<zorvat_handle *>(list + 1);
}

// What the slot holds while a call works on its list: an address no list
// can have.
char g_owner_slot_mark;
void *const kOwnerSlotBusy = &g_owner_slot_mark;

// Waits until no other call works on the slot's list, marks the slot busy
// and returns the list (null before the first handle). Holders keep the
// mark for a few list operations, so a short spin almost always gets it.
owner_list *owner_slot_take(void **slot) {
  void *seen = __atomic_load_n(slot, __ATOMIC_RELAXED);
  for (int spin = 0;; spin++) {
    if (seen != kOwnerSlotBusy && __atomic_compare_exchange_n(slot, &seen, kOwnerSlotBusy, true,
                                                              __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
      return static_cast<owner_list *>(seen);
    if (seen == kOwnerSlotBusy) {
      if (spin >= 100) platform_yield();
      seen = __atomic_load_n(slot, __ATOMIC_RELAXED);
    }
  }
}

void owner_slot_put(void **slot, owner_list *list) {
  __atomic_store_n(slot, static_cast<void *>(list), __ATOMIC_RELEASE);
}

// A list with room for one more value: `list` itself, once the values
// closed since are dropped, while at most half of it is still open; else a
// list twice as large holding its values, `list` freed. Null when that
// cannot be allocated, `list` kept. Growing only past half full keeps the
// dropping to a constant cost per value added, and a node that creates and
// closes a handle on every call keeps a list of a few values.
owner_list *owner_list_with_room(owner_list *list) {
  if (list != nullptr && list->count < list->capacity) return list;
  if (list != nullptr) {
    list->count = keep_live_handles(owned_values(list), list->count);
    if (list->count * 2 <= list->capacity) return list;
  }
  size_t capacity = list == nullptr ? kOwnerListFirstCapacity : list->capacity * 2;
  if (capacity > (SIZE_MAX - sizeof(owner_list)) / sizeof(zorvat_handle)) return nullptr;
  auto *grown =
      static_cast<owner_list *>(heap_alloc(sizeof(owner_list) + capacity * sizeof(zorvat_handle)));
  if (grown == nullptr) return nullptr;
  grown->count = 0;
  grown->capacity = capacity;
  if (list != nullptr) {
    std::memcpy(owned_values(grown), owned_values(list), list->count * sizeof(zorvat_handle));
    grown->count = list->count;
    heap_free(list);
  }
  return grown;
}

}  // namespace

bool owner_list_add(void **instance_data, zorvat_handle handle) {
  owner_list *list = owner_slot_take(instance_data);
  owner_list *roomy = owner_list_with_room(list);
  if (roomy == nullptr) {
    owner_slot_put(instance_data, list);
    return false;
  }
  owned_values(roomy)[roomy->count++] = handle;
  owner_slot_put(instance_data, roomy);
  return true;
}

bool owner_list_close(void **instance_data) {
  owner_list *list = owner_slot_take(instance_data);
  owner_slot_put(instance_data, nullptr);
  if (list == nullptr) return true;
  // Closed ones (by zorvat_close) are simply not live any more: values are
  // never handed out twice, so no other handle is reached. Every handle is
  // ended first and only then are the calls in progress waited for, so that
  // one long match does not keep the node's other handles open. The slots
  // to finish take the places of their values.
  zorvat_handle *values = owned_values(list);
  bool all_closed = true;
  for (size_t i = 0; i < list->count; i++) {
    handle_slot *slot = nullptr;
    if (unregister_handle(values[i], &slot) == registry_result::lock_timeout) all_closed = false;
    values[i] = reinterpret_cast<zorvat_handle>(slot);
  }
  for (size_t i = 0; i < list->count; i++)
    if (values[i] != 0) finish_close(reinterpret_cast<handle_slot *>(values[i]));
  heap_free(list);
  return all_closed;
}

namespace {

// What each callback returns to LabVIEW: noErr, or the generic error when a
// handle could not be closed.
int32_t close_owned(void **instance_data) {
  if (instance_data == nullptr) return 0;
  if (owner_list_close(instance_data)) return 0;
  return code_entry_of(code_id::lock_timeout).code;
}

}  // namespace

extern "C" {

ZORVAT_API void ZORVAT_CALL zorvat_create_owned(zorvat_handle *handle_out, StringHandle pattern,
                                                int32_t flags, int32_t options,
                                                void **instance_data, ErrorCluster *error) {
  compile_request request{"zorvat_create_owned", flags, options, (flags & ZORVAT_NO_STUDY) == 0};
  if (!compile_pattern(request, handle_out, pattern, error) || instance_data == nullptr) return;
  if (owner_list_add(instance_data, *handle_out)) return;
  // Unowned it would outlive the VI: better no handle at all.
  release_handle(*handle_out);
  *handle_out = 0;
  report(code_id::memory_full, request.name, error);
}

ZORVAT_API int32_t ZORVAT_CALL zorvat_node_reserve(void **instance_data) {
  return close_owned(instance_data);
}

ZORVAT_API int32_t ZORVAT_CALL zorvat_node_unreserve(void **instance_data) {
  return close_owned(instance_data);
}

ZORVAT_API int32_t ZORVAT_CALL zorvat_node_abort(void **instance_data) {
  return close_owned(instance_data);
}

}  // extern "C"
