// The process-wide registry of live handles: a ring of nodes in order of
// registration (the unload frees the earliest first) beside an address index
// that answers "is this a live handle?" in constant time. Neither ever reads
// memory through a candidate handle value. Callers hold registry_lock.
#pragma once

#include <cstddef>
#include <cstdint>

struct pattern_record;

struct registry_node {
  registry_node *previous;
  registry_node *next;
  pattern_record *record;
};

// Open-addressing hash set of node addresses, linear probing with
// backward-shift deletion, at most half full.
struct address_index {
  uintptr_t *slots;
  uint32_t capacity;  // a power of two, or 0 before the first append
  uint32_t used;
};

struct handle_registry {
  registry_node *last;
  registry_node *first;
  uint32_t count;
  address_index index;
};

handle_registry *registry_create();
int32_t registry_destroy(handle_registry *registry);
registry_node *registry_append(handle_registry *registry, pattern_record *record);
int32_t registry_contains(const handle_registry *registry, const registry_node *node);
pattern_record *registry_record(const handle_registry *registry, const registry_node *node);
registry_node *registry_first(const handle_registry *registry);
int64_t registry_count(const handle_registry *registry);
registry_node *registry_unlink(handle_registry *registry, registry_node *node);
pattern_record *registry_remove(handle_registry *registry, registry_node *node);
