// The registry's table of slots and the proof of the guarantees it gives.
//
// Design. A handle value names a slot: generation << 16 | slot with 4-byte
// pointers, generation << 32 | slot with 8-byte ones, the generation never
// 0. Slots live in segments of 64, 64, 128, 256, ... slots, allocated when
// the first slot of one is needed, reached from a directory of fixed size
// in the registry, never moved and freed only with the registry at unload.
// A slot holds the handle's turn, the live value (0 when none), the record
// (exactly while the slot is taken: from the registration until the close
// gives the slot back) and hints of the addresses a call reads next, which
// the check fetches while it takes the turn and never reads through. With
// 8-byte values a block follows each slot, where the record is placed: the
// check fetches its lines instead, from the slot's address.
// Changes (registration, close, unload) hold registry_lock, which is never
// held across a wait for a turn, a match or a manager call. A call holds no
// lock: it takes the slot's address from the value (a shift, a mask, a
// bit-scan, one directory load and a multiply by the slot's size), takes
// the slot's turn (one
// compare-and-swap) and compares the slot's value with its handle. Leaving
// is the turn's release store.
//
// A value counts as live only if registered, and is never read through.
// registry_slot computes an address inside a segment that exists, or gives
// null: a value is only ever used as a number. The slot's `value` equals v
// only between the registration that handed v out (which stores it, with
// release, after the record) and the close that stores 0; both hold
// registry_lock. A call compares under the slot's turn, with acquire, so
// what it reads afterwards is the record of exactly the registration it
// matched.
//
// A closed value stays closed. The close stores 0 before anything else, so
// no comparison matches v again unless v is handed out again, and:
// - 8-byte values: a slot comes back only through the queue of slots given
//   back, first in first out, and each reuse counts its generation up (from
//   1, passing over 0); v returns only after 2^32 - 1 reuses of its slot.
// - 4-byte values: the counter walks the values in order, from 0x10000 to
//   2^32 - 1 and round again, and hands out the first one whose slot is not
//   taken. v returns only when the counter has come round to it, having
//   walked all 2^32 - 65,536 values, each taken by a create or passed over
//   because its slot was taken at that moment: 2^32 - 65,536 creates when
//   no handle stays open through the round, and 65,535 fewer for each slot
//   that stays taken throughout. At most 65,536 slots exist, so at most
//   65,536 handles are open at once: the next create reports that no memory
//   is left, as a heap that is exhausted does.
// A failed registration (no segment, no slot) changes nothing: the counter,
// the queue and the generations move only once it cannot fail.
//
// A close waits for calls in progress. release_handle, under registry_lock,
// checks the value, stores 0 and unlinks the slot; then, without the lock,
// takes the slot's turn, which it gets only when the call inside has left;
// calls waiting for the turn find 0 (or a later value) and are refused.
// The record is freed after the close has had the turn, so no call that
// matched the value still uses it.
//
// Calls on one handle take turns: every call holds the slot's turn from
// its check to its end, and the turn admits one holder.
//
// A record is freed exactly once, by the close that ended its value (or by
// the unload). Only one close ends a value: it finds and clears it under
// registry_lock, and any later close finds it gone. The unload runs when no
// call or close can be in progress and frees only the records of slots
// still in the ring, which no close has ended. No call reaches the record
// afterwards: a call reads `record` only after a matching comparison under
// the turn, and the close takes the turn after storing 0, so every call
// either held the turn before (the close waited for it) or compares after
// and finds no match. The slot goes back for reuse, its record dropped,
// only after the record is freed, and a new registration stores its own
// record before its value.
//
// Memory the registry keeps until unload: the segments, whose total is at
// most twice the most slots ever taken at once plus 64 (8-byte values, as
// slots are reused before new ones are taken) or 65,536 slots (4-byte). A
// slot is 64 bytes, with its block 576 (8-byte values only); a segment of
// those of 2 MiB or more starts on a huge-page boundary where the platform
// has huge pages.
//
// The blocks. A slot's block belongs to the record the slot holds: the
// registration places it there (the placement runs once the registration
// cannot fail, before the value is stored), and the close frees what the
// record holds before it gives the slot back, so a block is written only
// while no call can match its slot's value. Calls with a stale value may
// prefetch its lines, which reads nothing.
#include "handles/registry.h"

#include <cstring>

#include "engine/heap.h"
#include "platform/platform.h"

namespace {

template <class Values>
handle_slot *slot_at(const basic_registry<Values> *registry, uint32_t index) {
  unsigned top = segment_top_bit(index);
  handle_slot *segment = registry->segments[top - 5].load(std::memory_order_relaxed);
  return segment == nullptr ? nullptr : segment_slot<Values>(segment, index - ((1u << top) & ~63u));
}

// Segments of slots with blocks as large as a huge page or larger start on
// one and ask the system for huge pages: such a table is read at random,
// and one translation per 2 MiB instead of per 4 KiB keeps a cold call's
// page walk from adding a miss of its own. (Slots without blocks never make
// a table large enough to be worth the alignment's address space.)
//
// The slots start at the block's first boundary of 64 bytes (or of a huge
// page) past room for the offset back to the block, which sits just before
// the first slot.
handle_slot *segment_alloc(size_t bytes, bool blocks) {
  size_t huge = platform_huge_page_bytes();
  bool on_huge_pages = blocks && huge != 0 && bytes >= huge;
  size_t align = on_huge_pages ? huge : 64;
  if (bytes > SIZE_MAX - align - sizeof(uintptr_t)) return nullptr;
  void *block = heap_alloc(bytes + align + sizeof(uintptr_t));
  if (block == nullptr) return nullptr;
  uintptr_t start = reinterpret_cast<uintptr_t>(block);
  uintptr_t aligned = (start + sizeof(uintptr_t) + align - 1) & ~uintptr_t{align - 1};
  reinterpret_cast<uintptr_t *>(aligned)[-1] = aligned - start;
  if (on_huge_pages) platform_prefer_huge_pages(reinterpret_cast<void *>(aligned), bytes);
  std::memset(reinterpret_cast<void *>(aligned), 0, bytes);
  return reinterpret_cast<handle_slot *>(aligned);
}

// The slot numbered `index`, its segment allocated and published if it was
// not yet; null (nothing changed) when the segment cannot be allocated.
template <class Values>
handle_slot *slot_made(basic_registry<Values> *registry, uint32_t index) {
  handle_slot *slot = slot_at(registry, index);
  if (slot != nullptr) return slot;
  unsigned segment = segment_top_bit(index) - 5;
  if (segment_slots(segment) > SIZE_MAX / kSlotStride<Values>) return nullptr;
  handle_slot *slots = segment_alloc(
      static_cast<size_t>(segment_slots(segment)) * kSlotStride<Values>, Values::kBlockBytes != 0);
  if (slots == nullptr) return nullptr;
  registry->segments[segment].store(slots, std::memory_order_release);
  return segment_slot<Values>(slots, index - segment_start(segment));
}

void segment_free(handle_slot *slots) {
  if (slots == nullptr) return;
  uintptr_t aligned = reinterpret_cast<uintptr_t>(slots);
  heap_free(reinterpret_cast<void *>(aligned - reinterpret_cast<const uintptr_t *>(aligned)[-1]));
}

// 4-byte values: the first value from the counter on whose slot is not
// taken, and that slot (allocated); false when every slot is taken or the
// segment cannot be had.
bool next_narrow(basic_registry<narrow_values> *registry, uint64_t *value, handle_slot **slot) {
  constexpr uint64_t kSlots = uint64_t{1} << narrow_values::kSlotBits;
  if (registry->taken >= kSlots) return false;
  uint64_t v = registry->next_value;
  for (;; v++) {
    if (v < kFirstHandleValue || v >= narrow_values::kValueLimit) v = kFirstHandleValue;
    handle_slot *existing = slot_at(registry, static_cast<uint32_t>(v & (kSlots - 1)));
    if (existing == nullptr || existing->record.load(std::memory_order_relaxed) == nullptr) break;
  }
  *slot = slot_made(registry, static_cast<uint32_t>(v & (kSlots - 1)));
  if (*slot == nullptr) return false;
  registry->next_value = v + 1;
  *value = v;
  return true;
}

#if UINTPTR_MAX > 0xFFFFFFFFu
// 8-byte values: the slot given back longest ago, or else a fresh one, and
// its next generation.
bool next_wide(basic_registry<wide_values> *registry, uint64_t *value, handle_slot **slot) {
  uint64_t last = 0;  // a fresh slot: as if generation 0 had been handed out
  handle_slot *reused = registry->free_first;
  if (reused != nullptr) {
    registry->free_first = reused->next_free;
    if (registry->free_first == nullptr) registry->free_last = nullptr;
    reused->next_free = nullptr;
    last = reused->last_value;
    *slot = reused;
  } else {
    if (registry->fresh >= (uint64_t{1} << wide_values::kSlotBits)) return false;
    *slot = slot_made(registry, static_cast<uint32_t>(registry->fresh));
    if (*slot == nullptr) return false;
    last = registry->fresh++;
  }
  uint32_t generation = static_cast<uint32_t>(last >> wide_values::kSlotBits) + 1;
  if (generation == 0) generation = 1;
  *value = uint64_t{generation} << wide_values::kSlotBits | (last & 0xFFFFFFFFu);
  return true;
}

bool next_value_and_slot(basic_registry<wide_values> *registry, uint64_t *value,
                         handle_slot **slot) {
  return next_wide(registry, value, slot);
}

void queue_for_reuse(basic_registry<wide_values> *registry, handle_slot *slot) {
  slot->next_free = nullptr;
  if (registry->free_last == nullptr)
    registry->free_first = slot;
  else
    registry->free_last->next_free = slot;
  registry->free_last = slot;
}
#endif

bool next_value_and_slot(basic_registry<narrow_values> *registry, uint64_t *value,
                         handle_slot **slot) {
  return next_narrow(registry, value, slot);
}

void queue_for_reuse(basic_registry<narrow_values> *, handle_slot *) {}

}  // namespace

template <class Values>
basic_registry<Values> *registry_create() {
  auto *registry =
      static_cast<basic_registry<Values> *>(heap_alloc(sizeof(basic_registry<Values>)));
  if (registry == nullptr) return nullptr;
  std::memset(static_cast<void *>(registry), 0, sizeof(basic_registry<Values>));
  registry->next_value = kFirstHandleValue;
  // The first segment comes with the registry, so that a program with few
  // handles allocates nothing for them beyond their records.
  if (slot_made(registry, 0) == nullptr) {
    heap_free(registry);
    return nullptr;
  }
  return registry;
}

template <class Values>
int32_t registry_destroy(basic_registry<Values> *registry) {
  if (registry == nullptr) return 1;
  for (auto &segment : registry->segments) segment_free(segment.load(std::memory_order_relaxed));
  heap_free(registry);
  return 0;
}

template <class Values>
handle_slot *registry_append(basic_registry<Values> *registry, pattern_record *record,
                             slot_hints warm, record_placement place) {
  if (registry == nullptr || record == nullptr) return nullptr;
  uint64_t value = 0;
  handle_slot *slot = nullptr;
  if (!next_value_and_slot(registry, &value, &slot)) return nullptr;
  registry->taken++;
  if (registry->count == 0) {
    slot->previous = slot->next = slot;
    registry->first = slot;
  } else {
    slot->previous = registry->last;
    slot->next = registry->first;
    registry->last->next = slot;
    registry->first->previous = slot;
  }
  registry->last = slot;
  registry->count++;
  for (int i = 0; i < 3; i++) slot->warm[i].store(warm.lines[i], std::memory_order_relaxed);
  if (place != nullptr) record = place(record, slot_block<Values>(slot));
  slot->record.store(record, std::memory_order_relaxed);
  slot->value.store(static_cast<uintptr_t>(value), std::memory_order_release);
  return slot;
}

template <class Values>
handle_slot *registry_find(const basic_registry<Values> *registry, uintptr_t value) {
  if (registry == nullptr) return nullptr;
  handle_slot *slot = registry_slot(registry, value);
  if (slot == nullptr || slot->value.load(std::memory_order_relaxed) != value) return nullptr;
  return slot;
}

template <class Values>
pattern_record *registry_record(const basic_registry<Values> *registry, const handle_slot *slot) {
  if (registry == nullptr || slot == nullptr) return nullptr;
  return slot->record.load(std::memory_order_relaxed);
}

template <class Values>
handle_slot *registry_first(const basic_registry<Values> *registry) {
  return registry == nullptr ? nullptr : registry->first;
}

template <class Values>
int64_t registry_count(const basic_registry<Values> *registry) {
  return registry == nullptr ? -1 : static_cast<int64_t>(registry->count);
}

template <class Values>
handle_slot *registry_unlink(basic_registry<Values> *registry, handle_slot *slot) {
  if (registry->count == 0) return nullptr;
  uintptr_t value = slot->value.load(std::memory_order_relaxed);
  slot->value.store(0, std::memory_order_relaxed);
  registry->count--;
  if (registry->count == 0) {
    registry->first = registry->last = nullptr;
  } else {
    if (slot == registry->first) registry->first = slot->next;
    if (slot == registry->last) registry->last = slot->previous;
    slot->previous->next = slot->next;
    slot->next->previous = slot->previous;
  }
  slot->previous = nullptr;
  slot->last_value = value;
  return slot;
}

template <class Values>
void registry_give_back(basic_registry<Values> *registry, handle_slot *slot) {
  slot->record.store(nullptr, std::memory_order_relaxed);
  for (auto &line : slot->warm) line.store(nullptr, std::memory_order_relaxed);
  registry->taken--;
  queue_for_reuse(registry, slot);
}

template <class Values>
pattern_record *registry_remove(basic_registry<Values> *registry, handle_slot *slot) {
  if (registry == nullptr || slot == nullptr) return nullptr;
  if (registry_unlink(registry, slot) == nullptr) return nullptr;
  pattern_record *record = slot->record.load(std::memory_order_relaxed);
  registry_give_back(registry, slot);
  return record;
}

void registry_set_next_value(basic_registry<narrow_values> *registry, uint64_t value) {
  registry->next_value = value;
}

void registry_set_generation(handle_slot *slot, uint32_t generation) {
  uint64_t index = uint64_t{slot->last_value} & 0xFFFFFFFFu;
  slot->last_value = static_cast<uintptr_t>(uint64_t{generation} << 32 | index);
}

// Both forms where a pointer holds their values: the 4-byte one everywhere,
// so that the 64-bit tests exercise it too.
#define ZORVAT_REGISTRY_FORM(V)                                                             \
  template basic_registry<V> *registry_create<V>();                                         \
  template int32_t registry_destroy(basic_registry<V> *);                                   \
  template handle_slot *registry_append(basic_registry<V> *, pattern_record *, slot_hints,  \
                                        record_placement);                                  \
  template handle_slot *registry_find(const basic_registry<V> *, uintptr_t);                \
  template pattern_record *registry_record(const basic_registry<V> *, const handle_slot *); \
  template handle_slot *registry_first(const basic_registry<V> *);                          \
  template int64_t registry_count(const basic_registry<V> *);                               \
  template handle_slot *registry_unlink(basic_registry<V> *, handle_slot *);                \
  template void registry_give_back(basic_registry<V> *, handle_slot *);                     \
  template pattern_record *registry_remove(basic_registry<V> *, handle_slot *);
ZORVAT_REGISTRY_FORM(narrow_values)
#if UINTPTR_MAX > 0xFFFFFFFFu
ZORVAT_REGISTRY_FORM(wide_values)
#endif
