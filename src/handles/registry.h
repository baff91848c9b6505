// The process-wide registry of live handles: a table of slots that never
// move, one per handle, and a ring through the live ones in order of
// registration (the unload frees the earliest first). A handle value names
// its slot, so "is this a live handle?" is arithmetic, the slot's address
// from a fixed directory, and one comparison with the value the slot holds.
// registry.cpp gives the design and why each guarantee holds.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "handles/turn.h"

struct pattern_record;

// Values below this are never handed out: a small number wired by mistake
// (a loop index, a constant 1) never reaches a live handle.
constexpr uintptr_t kFirstHandleValue = 0x10000;

// One handle's place, a cache line of its own so that calls on different
// handles never pass a line between cores. `turn`, `value`, `record` and
// `warm` are what a call reads; the rest belongs to registry_lock.
struct alignas(64) handle_slot {
  handle_turn turn;              // calls on the handle take it one at a time
  std::atomic<uintptr_t> value;  // the live handle here, or 0
  // Its record, from the registration until the slot is given back: a slot
  // is taken exactly while it holds one.
  std::atomic<pattern_record *> record;
  // Where slots have no blocks (4-byte values), addresses a call on a cold
  // handle will read next (the compiled pattern, its study data, the
  // ovector), fetched with the record at once rather than one after the
  // other. Hints only: nothing reads through them, and a stale one costs a
  // useless fetch.
  std::atomic<const void *> warm[3];
  union {
    handle_slot *next;     // in the ring of live slots
    uintptr_t last_value;  // the value last handed out here, once closed
  };
  union {
    handle_slot *previous;   // in the ring
    handle_slot *next_free;  // in the queue of slots to reuse (8-byte values)
  };
};
static_assert(sizeof(handle_slot) == 64, "a slot is one cache line");

// How values name slots. With 4-byte pointers: generation << 16 | slot,
// counted out in order; with 8-byte ones: generation << 32 | slot, slots
// reused first in first out, generations counted per slot.
//
// With 8-byte values each slot also has a block of its own right after it,
// where the registration places the record and what a call reads next (see
// record_place), so that a call's lines all follow from the handle value
// and are fetched together with the slot. Not with 4-byte values: their
// counter walks every one of the 65,536 slots in turn, and blocks there
// would keep 36 MiB instead of 4 MiB until unload.
struct narrow_values {
  static constexpr unsigned kSlotBits = 16;
  static constexpr unsigned kSegments = 11;  // 64 + 64 + 128 + ... + 32768 = 65536 slots
  static constexpr uint64_t kValueLimit = uint64_t{1} << 32;  // every value is below
  static constexpr size_t kBlockBytes = 0;
};
struct wide_values {
  static constexpr unsigned kSlotBits = 32;
  static constexpr unsigned kSegments = 27;   // 2^32 slots
  static constexpr uint64_t kValueLimit = 0;  // none
  static constexpr size_t kBlockBytes = 512;
};
using native_values = std::conditional<sizeof(uintptr_t) == 4, narrow_values, wide_values>::type;

// Segment k holds slots [start, start + count): 64 slots in each of the
// first two, then twice as many as the one before.
constexpr unsigned kFirstSegmentSlots = 64;
inline unsigned segment_top_bit(uint32_t index) {
  return 31u - static_cast<unsigned>(__builtin_clz(index | (kFirstSegmentSlots - 1)));
}
inline uint32_t segment_start(unsigned segment) { return (32u << segment) & ~63u; }
inline uint64_t segment_slots(unsigned segment) {
  return segment == 0 ? kFirstSegmentSlots : uint64_t{32} << segment;
}

// A slot and its block, if any: the step from one slot to the next.
template <class Values>
constexpr size_t kSlotStride = sizeof(handle_slot) + Values::kBlockBytes;
static_assert(kSlotStride<wide_values> % 64 == 0, "every slot starts a cache line");

// Slot `offset` of a segment.
template <class Values>
inline handle_slot *segment_slot(handle_slot *segment, uint32_t offset) {
  return reinterpret_cast<handle_slot *>(reinterpret_cast<unsigned char *>(segment) +
                                         size_t{offset} * kSlotStride<Values>);
}

// The block beside a slot, or null where slots have none.
template <class Values>
inline void *slot_block(handle_slot *slot) {
  return Values::kBlockBytes == 0 ? nullptr : static_cast<void *>(slot + 1);
}

template <class Values>
struct basic_registry {
  // Written once each, under registry_lock, and read without it: a segment
  // never moves and is freed only with the registry.
  std::atomic<handle_slot *> segments[Values::kSegments];
  handle_slot *first;  // the ring, earliest first
  handle_slot *last;
  uint32_t count;           // live handles
  uint64_t taken;           // slots taken (live or closing)
  uint64_t fresh;           // slots ever handed out: the next fresh one's number
  handle_slot *free_first;  // slots given back, to reuse first in first out
  handle_slot *free_last;
  // 4-byte values: the value the next registration tries first. It runs out
  // after 2^32 - 65536 registrations and then starts again from
  // kFirstHandleValue, passing over values whose slot is taken.
  uint64_t next_value;
};
using handle_registry = basic_registry<native_values>;

// The slot a value names, when that slot exists; null for 0, for values the
// form never hands out, and for slots in segments not allocated. Reads only
// the directory, never through the value; whether the value is live is the
// slot's `value`, compared under its turn.
template <class Values>
inline handle_slot *registry_slot(const basic_registry<Values> *registry, uintptr_t value) {
  uint64_t v = value;
  if ((v >> Values::kSlotBits) == 0) return nullptr;
  if (Values::kValueLimit != 0 && v >= Values::kValueLimit) return nullptr;
  uint32_t index = static_cast<uint32_t>(v & ((uint64_t{1} << Values::kSlotBits) - 1));
  unsigned top = segment_top_bit(index);
  handle_slot *segment = registry->segments[top - 5].load(std::memory_order_acquire);
  if (segment == nullptr) return nullptr;
  return segment_slot<Values>(segment, index - ((1u << top) & ~63u));
}

// The table and its first segment; null when the heap is exhausted.
template <class Values = native_values>
basic_registry<Values> *registry_create();
// Frees the table; every slot must have been removed. 1 for null.
template <class Values>
int32_t registry_destroy(basic_registry<Values> *registry);
// Takes a slot for record (never null) and gives it a value never handed
// out before (or, 4-byte values, after the counter has come round, none
// still taken), with the hints `warm`. Once nothing can fail, `place` (if
// given) is handed the record and the slot's block (null where slots have
// none), and the record it returns is the one the slot holds. Null when a
// new segment cannot be allocated or every slot is taken; then `place` has
// not run.
struct slot_hints {
  const void *lines[3];
};
using record_placement = pattern_record *(*)(pattern_record *record, void *block);
template <class Values>
handle_slot *registry_append(basic_registry<Values> *registry, pattern_record *record,
                             slot_hints warm = {}, record_placement place = nullptr);
// The live handle's slot, or null for any other value. Exact under
// registry_lock.
template <class Values>
handle_slot *registry_find(const basic_registry<Values> *registry, uintptr_t value);
template <class Values>
pattern_record *registry_record(const basic_registry<Values> *registry, const handle_slot *slot);
template <class Values>
handle_slot *registry_first(const basic_registry<Values> *registry);
template <class Values>
int64_t registry_count(const basic_registry<Values> *registry);
// Ends the slot's value (0 from now on) and takes it out of the ring; the
// slot stays taken, with its record, until registry_give_back. Null when
// the registry is empty.
template <class Values>
handle_slot *registry_unlink(basic_registry<Values> *registry, handle_slot *slot);
// Returns an unlinked slot for reuse, its record dropped.
template <class Values>
void registry_give_back(basic_registry<Values> *registry, handle_slot *slot);
// registry_unlink and registry_give_back in one, where no call can be on
// the slot (the unload, tests); returns the record.
template <class Values>
pattern_record *registry_remove(basic_registry<Values> *registry, handle_slot *slot);

// Test seams: move the counter of 4-byte values, or the generation a slot
// of 8-byte values last handed out, so that tests reach their wrap-around.
void registry_set_next_value(basic_registry<narrow_values> *registry, uint64_t value);
void registry_set_generation(handle_slot *slot, uint32_t generation);
