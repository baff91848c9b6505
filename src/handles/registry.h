// The process-wide registry of live handles: a ring of nodes in order of
// registration (the unload frees the earliest first) beside an index from
// handle value to node that answers "is this a live handle?" in constant
// time. A handle value is an identifier the registry counts out, never an
// address, so no check ever reads memory through a candidate value, and a
// closed value stays dead even when its node's memory comes back for another
// handle. Callers hold registry_lock.
#pragma once

#include <cstddef>
#include <cstdint>

struct pattern_record;

struct registry_node {
  registry_node *previous;
  registry_node *next;
  pattern_record *record;
  uintptr_t value;  // the handle
};

// Values below this are never handed out: a small number wired by mistake
// (a loop index, a constant 1) never reaches a live handle.
constexpr uintptr_t kFirstHandleValue = 0x10000;

// Open-addressing hash map from handle value to node, linear probing with
// backward-shift deletion, at most half full. Value 0 marks an empty slot.
struct index_slot {
  uintptr_t value;
  registry_node *node;
};
struct handle_index {
  index_slot *slots;
  uint32_t capacity;  // a power of two, or 0 while no handle is open
  uint32_t used;
};

struct handle_registry {
  registry_node *last;
  registry_node *first;
  uint32_t count;
  handle_index index;
  // The value the next registration tries first. Pointer-sized, it runs out
  // on a 32-bit build only after 2^32 registrations, and then starts again
  // from kFirstHandleValue, passing over the values still live.
  uintptr_t next_value;
};

handle_registry *registry_create();
int32_t registry_destroy(handle_registry *registry);
// Links record in last and gives it a value never handed out before (or,
// after the counter has come round, none that is still live).
registry_node *registry_append(handle_registry *registry, pattern_record *record);
// The live handle's node, or null for any other value.
registry_node *registry_find(const handle_registry *registry, uintptr_t value);
pattern_record *registry_record(const handle_registry *registry, const registry_node *node);
registry_node *registry_first(const handle_registry *registry);
int64_t registry_count(const handle_registry *registry);
registry_node *registry_unlink(handle_registry *registry, registry_node *node);
pattern_record *registry_remove(handle_registry *registry, registry_node *node);

// Test seam: moves the counter, so that tests reach its wrap-around.
void registry_set_next_value(handle_registry *registry, uintptr_t value);
