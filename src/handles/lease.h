// A call's hold on a live handle's record, from the handle check to the
// call's end, and the close that ends the handle while calls may hold it.
#pragma once

#include <cstddef>

#include "engine/codes.h"
#include "handles/library.h"
#include "handles/registry.h"
#include "handles/turn.h"
#include "labview/outputs.h"
#include "zorvat.h"

struct pattern_record;

// Reports -65317 (not a live handle) under `name`; out of line, as every
// caller's refusal is rare.
void report_not_live(const char *name, ErrorCluster *cluster);

// The handle check of every handle-taking function after the incoming-error
// test, and the record's use until the call ends: the handle's turn, held
// from the check on. Two calls on one handle (a handle wire forked into
// parallel loops) therefore run one after the other instead of corrupting
// its buffers, and a close waits for the call inside. Calls on different
// handles never wait for each other.
class record_lease {
 public:
  // Checks the handle; on failure reports -65317 under `name`, and the
  // lease is empty.
  record_lease(zorvat_handle handle, const char *name, ErrorCluster *cluster) {
    handle_slot *slot = registry_slot(live_registry(), handle);
    if (slot != nullptr) {
      prefetch_lines(slot);
      turn_enter(&slot->turn);
      if (slot->value.load(std::memory_order_acquire) == handle) {
        slot_ = slot;
        record_ = slot->record.load(std::memory_order_relaxed);
        return;
      }
      turn_leave(&slot->turn);
    }
    report_not_live(name, cluster);
  }
  record_lease() = default;
  record_lease(record_lease &&other) noexcept : slot_(other.slot_), record_(other.record_) {
    other.slot_ = nullptr;
    other.record_ = nullptr;
  }
  record_lease &operator=(record_lease &&other) noexcept {
    if (this != &other) {
      release();
      slot_ = other.slot_;
      record_ = other.record_;
      other.slot_ = nullptr;
      other.record_ = nullptr;
    }
    return *this;
  }
  record_lease(const record_lease &) = delete;
  record_lease &operator=(const record_lease &) = delete;
  ~record_lease() { release(); }

  pattern_record *get() const { return record_; }
  pattern_record *operator->() const { return record_; }
  explicit operator bool() const { return record_ != nullptr; }

 private:
  // A cold handle's lines all come at once, while the turn is taken: with
  // blocks, the block's lines, whose addresses follow from the slot's (the
  // last one holds only fields no match reads); without, the record and the
  // slot's hints, which have to wait for the slot.
  static void prefetch_lines(const handle_slot *slot) {
    constexpr size_t kBlockBytes = native_values::kBlockBytes;
    if (kBlockBytes != 0) {
      const char *block =
          static_cast<const char *>(slot_block<native_values>(const_cast<handle_slot *>(slot)));
      for (size_t line = 0; line + 64 < kBlockBytes; line += 64) __builtin_prefetch(block + line);
      return;
    }
    __builtin_prefetch(slot->record.load(std::memory_order_relaxed));
    __builtin_prefetch(slot->warm[0].load(std::memory_order_relaxed));
    __builtin_prefetch(slot->warm[1].load(std::memory_order_relaxed));
    __builtin_prefetch(slot->warm[2].load(std::memory_order_relaxed));
  }

  void release() {
    if (slot_ == nullptr) return;
    handle_slot *slot = slot_;
    slot_ = nullptr;
    record_ = nullptr;
    turn_leave(&slot->turn);
  }
  handle_slot *slot_ = nullptr;
  pattern_record *record_ = nullptr;
};

// The opening of every function that takes a handle: the incoming-error
// test, then the handle check. When either ends the call, `clear` (if
// given) empties the outputs and the lease is empty.
inline record_lease open_call(zorvat_handle handle, const char *name, ErrorCluster *cluster,
                              output_action clear, void *outputs) {
  if (cluster->status != kStatusError) {
    record_lease lease(handle, name, cluster);
    if (lease) return lease;
  }
  if (clear != nullptr) clear(outputs);
  return {};
}

// Unregisters the handle, waits for the call on it in progress (and those
// already waiting, which are refused), and frees its record.
registry_result release_handle(zorvat_handle handle);

// release_handle in two steps, for closing many handles at once: every one
// unregistered first, then each one's calls waited for and its record
// freed. Unregistering gives the slot to finish through *slot.
registry_result unregister_handle(zorvat_handle handle, handle_slot **slot);
void finish_close(handle_slot *slot);

// Keeps, in their order, those of values[0..count) that are live handles
// now, and returns how many there are; all of them when the registry cannot
// be read in time (a closed value kept by mistake is refused later as any
// closed value is).
size_t keep_live_handles(zorvat_handle *values, size_t count);
