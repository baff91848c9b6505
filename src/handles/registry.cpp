#include "handles/registry.h"

#include <cstring>

#include "engine/heap.h"

namespace {

constexpr uint32_t kInitialCapacity = 16;

uint32_t slot_of(uintptr_t value, uint32_t capacity) {
  // Values come out in runs of consecutive numbers; Fibonacci hashing
  // scatters a run over the table, so that closing every other handle of a
  // run leaves no long chains behind.
  uint64_t h = static_cast<uint64_t>(value) * 0x9E3779B97F4A7C15ull;
  return static_cast<uint32_t>(h >> 32) & (capacity - 1);
}

bool index_find(const handle_index &index, uintptr_t value, uint32_t *slot) {
  if (index.capacity == 0) return false;
  for (uint32_t i = slot_of(value, index.capacity);; i = (i + 1) & (index.capacity - 1)) {
    if (index.slots[i].value == 0) return false;
    if (index.slots[i].value == value) {
      *slot = i;
      return true;
    }
  }
}

void index_put(handle_index &index, uintptr_t value, registry_node *node) {
  uint32_t i = slot_of(value, index.capacity);
  while (index.slots[i].value != 0) i = (i + 1) & (index.capacity - 1);
  index.slots[i] = index_slot{value, node};
  index.used++;
}

// Makes room for one more key; false (and nothing changed) when the larger
// table cannot be allocated.
bool index_reserve(handle_index &index) {
  if (static_cast<uint64_t>(index.used + 1) * 2 <= index.capacity) return true;
  uint32_t capacity = index.capacity == 0 ? kInitialCapacity : index.capacity * 2;
  if (capacity == 0 || capacity > SIZE_MAX / sizeof(index_slot)) return false;
  auto *slots = static_cast<index_slot *>(heap_alloc(sizeof(index_slot) * capacity));
  if (slots == nullptr) return false;
  std::memset(slots, 0, sizeof(index_slot) * capacity);
  handle_index grown{slots, capacity, 0};
  for (uint32_t i = 0; i < index.capacity; i++)
    if (index.slots[i].value != 0) index_put(grown, index.slots[i].value, index.slots[i].node);
  heap_free(index.slots);
  index = grown;
  return true;
}

void index_erase(handle_index &index, uintptr_t value) {
  uint32_t hole;
  if (!index_find(index, value, &hole)) return;
  // Backward-shift deletion keeps every probe chain unbroken without
  // tombstones, so lookups stay short however many handles come and go.
  uint32_t mask = index.capacity - 1;
  for (uint32_t i = (hole + 1) & mask; index.slots[i].value != 0; i = (i + 1) & mask) {
    uint32_t home = slot_of(index.slots[i].value, index.capacity);
    if (((i - home) & mask) >= ((i - hole) & mask)) {
      index.slots[hole] = index.slots[i];
      hole = i;
    }
  }
  index.slots[hole] = index_slot{0, nullptr};
  index.used--;
}

// The first value from `value` on that may be handed out. Until the counter
// comes round every value is fresh and the first probe finds it free; after
// that the live values are passed over, and there are always fewer of them
// than values.
uintptr_t free_value(const handle_index &index, uintptr_t value) {
  uint32_t slot;
  for (;; value++) {
    if (value < kFirstHandleValue) value = kFirstHandleValue;
    if (!index_find(index, value, &slot)) return value;
  }
}

}  // namespace

handle_registry *registry_create() {
  auto *registry = static_cast<handle_registry *>(heap_alloc(sizeof(handle_registry)));
  if (registry == nullptr) return nullptr;
  *registry = handle_registry{nullptr, nullptr, 0, handle_index{nullptr, 0, 0}, kFirstHandleValue};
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
  // The counter moves only once the registration cannot fail any more: a
  // value is spent only on a handle that was handed out.
  node->value = free_value(registry->index, registry->next_value);
  registry->next_value = node->value + 1;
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
  index_put(registry->index, node->value, node);
  return node;
}

registry_node *registry_find(const handle_registry *registry, uintptr_t value) {
  if (registry == nullptr || value == 0) return nullptr;
  uint32_t slot;
  if (!index_find(registry->index, value, &slot)) return nullptr;
  return registry->index.slots[slot].node;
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
  index_erase(registry->index, node->value);
  if (registry->count == 0) {
    registry->first = registry->last = nullptr;
    // With no handle open the library holds nothing but the registry itself;
    // the counter stays, so values closed now are not handed out again.
    heap_free(registry->index.slots);
    registry->index = handle_index{nullptr, 0, 0};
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
  *node = registry_node{nullptr, nullptr, nullptr, 0};
  heap_free(node);
  return record;
}

void registry_set_next_value(handle_registry *registry, uintptr_t value) {
  registry->next_value = value;
}
