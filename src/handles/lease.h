// A call's hold on a live handle's record, from the handle check to the
// call's end, and the close that ends the handle while calls may hold it.
#pragma once

#include <cstddef>

#include "handles/library.h"
#include "labview/outputs.h"
#include "zorvat.h"

struct pattern_record;

// The handle check of every handle-taking function after the incoming-error
// test, and the record's use until the call ends. A live handle's record is
// held from the check on, so a close that comes meanwhile frees it only
// after this call; and the call waits its turn at the record's gate, so two
// calls on one handle (a handle wire forked into parallel loops) run one
// after the other instead of corrupting its buffers. Calls on different
// handles never wait for each other.
class record_lease {
 public:
  // Checks the handle; on failure reports -65317 (not a live handle) or the
  // lock time-out under `name`, and the lease is empty.
  record_lease(zorvat_handle handle, const char *name, ErrorCluster *cluster);
  record_lease() = default;
  record_lease(record_lease &&other) noexcept : record_(other.record_) { other.record_ = nullptr; }
  record_lease &operator=(record_lease &&other) noexcept;
  record_lease(const record_lease &) = delete;
  record_lease &operator=(const record_lease &) = delete;
  ~record_lease() { release(); }

  pattern_record *get() const { return record_; }
  pattern_record *operator->() const { return record_; }
  explicit operator bool() const { return record_ != nullptr; }

 private:
  void release();
  pattern_record *record_ = nullptr;
};

// The opening of every function that takes a handle: the incoming-error
// test, then the handle check. When either ends the call, `clear` (if
// given) empties the outputs and the lease is empty.
record_lease open_call(zorvat_handle handle, const char *name, ErrorCluster *cluster,
                       output_action clear, void *outputs);

// Unregisters the handle and frees its record, or leaves the freeing to the
// last call that still holds it.
registry_result release_handle(zorvat_handle handle);

// Keeps, in their order, those of values[0..count) that are live handles
// now, and returns how many there are; all of them when the registry cannot
// be read in time (a closed value kept by mistake is refused later as any
// closed value is).
size_t keep_live_handles(zorvat_handle *values, size_t count);
