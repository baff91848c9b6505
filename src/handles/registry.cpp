#include "handles/registry.h"

#include <cstring>

#include "engine/heap.h"

namespace {

constexpr uint32_t kInitialCapacity = 16;

uint32_t slot_of(uintptr_t key, uint32_t capacity) {
  // Nodes are heap blocks, so their low bits carry little; Fibonacci hashing
  // spreads the rest over the table.
  uint64_t h = static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ull;
  return static_cast<uint32_t>(h >> 32) & (capacity - 1);
}

bool index_find(const address_index &index, uintptr_t key, uint32_t *slot) {
  if (index.capacity == 0) return false;
  for (uint32_t i = slot_of(key, index.capacity);; i = (i + 1) & (index.capacity - 1)) {
    if (index.slots[i] == 0) return false;
    if (index.slots[i] == key) {
      *slot = i;
      return true;
    }
  }
}

void index_put(address_index &index, uintptr_t key) {
  uint32_t i = slot_of(key, index.capacity);
  while (index.slots[i] != 0) i = (i + 1) & (index.capacity - 1);
  index.slots[i] = key;
  index.used++;
}

// Makes room for one more key; false (and nothing changed) when the larger
// table cannot be allocated.
bool index_reserve(address_index &index) {
  if (static_cast<uint64_t>(index.used + 1) * 2 <= index.capacity) return true;
  uint32_t capacity = index.capacity == 0 ? kInitialCapacity : index.capacity * 2;
  if (capacity == 0) return false;
  auto *slots = static_cast<uintptr_t *>(heap_alloc(sizeof(uintptr_t) * capacity));
  if (slots == nullptr) return false;
  std::memset(slots, 0, sizeof(uintptr_t) * capacity);
  address_index grown{slots, capacity, 0};
  for (uint32_t i = 0; i < index.capacity; i++)
    if (index.slots[i] != 0) index_put(grown, index.slots[i]);
  heap_free(index.slots);
  index = grown;
  return true;
}

void index_erase(address_index &index, uintptr_t key) {
  uint32_t hole;
  if (!index_find(index, key, &hole)) return;
  // Backward-shift deletion keeps every probe chain unbroken without
  // tombstones, so lookups stay short however many handles come and go.
  uint32_t mask = index.capacity - 1;
  for (uint32_t i = (hole + 1) & mask; index.slots[i] != 0; i = (i + 1) & mask) {
    uint32_t home = slot_of(index.slots[i], index.capacity);
    if (((i - home) & mask) >= ((i - hole) & mask)) {
      index.slots[hole] = index.slots[i];
      hole = i;
    }
  }
  index.slots[hole] = 0;
  index.used--;
}

}  // namespace

handle_registry *registry_create() {
  auto *registry = static_cast<handle_registry *>(heap_alloc(sizeof(handle_registry)));
  if (registry == nullptr) return nullptr;
  *registry = handle_registry{nullptr, nullptr, 0, address_index{nullptr, 0, 0}};
  return registry;
}

int32_t registry_destroy(handle_registry *registry) {
  if (registry == nullptr) return 1;
  heap_free(registry->index.slots);
  heap_free(registry);
  return 0;
}

registry_node *registry_append(handle_registry *registry, pattern_record *record) {
  if (registry == nullptr) return nullptr;
  auto *node = static_cast<registry_node *>(heap_alloc(sizeof(registry_node)));
  if (node == nullptr) return nullptr;
  if (!index_reserve(registry->index)) {
    heap_free(node);
    return nullptr;
  }
  node->record = record;
  if (registry->count == 0) {
    node->previous = node->next = node;
    registry->first = node;
  } else {
    node->previous = registry->last;
    node->next = registry->first;
    registry->last->next = node;
    registry->first->previous = node;
  }
  registry->last = node;
  registry->count++;
  index_put(registry->index, reinterpret_cast<uintptr_t>(node));
  return node;
}

int32_t registry_contains(const handle_registry *registry, const registry_node *node) {
  if (registry == nullptr) return -1;
  uint32_t slot;
  if (node == nullptr) return 1;
  return index_find(registry->index, reinterpret_cast<uintptr_t>(node), &slot) ? 0 : 1;
}

pattern_record *registry_record(const handle_registry *registry, const registry_node *node) {
  if (registry == nullptr || node == nullptr) return nullptr;
  return node->record;
}

registry_node *registry_first(const handle_registry *registry) {
  return registry == nullptr ? nullptr : registry->first;
}

int64_t registry_count(const handle_registry *registry) {
  return registry == nullptr ? -1 : static_cast<int64_t>(registry->count);
}

registry_node *registry_unlink(handle_registry *registry, registry_node *node) {
  if (registry->count == 0) return nullptr;
  registry->count--;
  index_erase(registry->index, reinterpret_cast<uintptr_t>(node));
  if (registry->count == 0) {
    registry->first = registry->last = nullptr;
    // With no handle open the library holds nothing but the registry itself.
    heap_free(registry->index.slots);
    registry->index = address_index{nullptr, 0, 0};
    return node;
  }
  if (node == registry->first) registry->first = node->next;
  if (node == registry->last) registry->last = node->previous;
  node->previous->next = node->next;
  node->next->previous = node->previous;
  return node;
}

pattern_record *registry_remove(handle_registry *registry, registry_node *node) {
  if (registry == nullptr || node == nullptr) return nullptr;
  if (registry_unlink(registry, node) == nullptr) return nullptr;
  pattern_record *record = node->record;
  *node = registry_node{nullptr, nullptr, nullptr};
  heap_free(node);
  return record;
}
