// The process-wide registry and its lock, from load to unload, and the
// operations that take the lock: registration, the handle check and release.
#pragma once

#include <cstddef>
#include <cstdint>

#include "labview/outputs.h"
#include "zorvat.h"

struct pattern_record;

// Load and unload, and a thread's end where the OS tells of it; called by
// the OS entry points.
bool library_attach();
void library_detach();
void library_thread_detach();

// How long a wait on registry_lock may take. The lock is only ever held for
// a few list operations, so a wait this long means it has been lost.
constexpr uint32_t kRegistryLockTimeoutMs = 60000;

// Test seam: internal tests shorten the wait to exercise the time-out path.
void library_set_lock_timeout(uint32_t timeout_ms);

// Test seam: marks the calling thread's reader slot as a handle check in
// progress does (hold true) and clears it again, so that tests can keep a
// registry change waiting for it. False when the slot was taken already.
bool library_hold_reader_slot(bool hold);

enum class registry_result { ok, not_live, lock_timeout, no_memory };

// Registers record; on ok *handle is its new handle value.
registry_result registry_register(pattern_record *record, zorvat_handle *handle);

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

// Reports a registry_result other than ok under `name`.
void report_registry_result(registry_result result, const char *name, ErrorCluster *cluster);
