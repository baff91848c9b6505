// The registry's protection: registry_lock for every change, and for the
// handle check a reader slot per thread that keeps checks on many threads
// from waiting for each other or sharing a cache line.
#pragma once

#include <cstdint>

// How long a wait on registry_lock may take. The lock is only ever held for
// a few list operations, so a wait this long means it has been lost.
constexpr uint32_t kRegistryLockTimeoutMs = 60000;

// Made at load, gone at unload; false when the lock cannot be made, and
// every take below then fails.
bool registry_lock_create();
void registry_lock_destroy();

// For a change of the registry: registry_lock, and no handle check in
// progress; false after a time-out, with nothing taken.
bool registry_take_exclusive();
void registry_release_exclusive();

// For a handle check: the caller's reader slot, or registry_lock when a
// change is under way or another thread shares the slot, or nothing when the
// lock could not be had in time.
struct shared_hold {
  enum class by { slot, lock, nothing } kind;
  unsigned slot;  // with by::slot
};
shared_hold registry_take_shared();
void registry_release_shared(shared_hold hold);

// Test seam: internal tests shorten the wait to exercise the time-out path.
void library_set_lock_timeout(uint32_t timeout_ms);

// Test seam: marks the calling thread's reader slot as a handle check in
// progress does (hold true) and clears it again, so that tests can keep a
// registry change waiting for it. False when the slot was taken already.
bool library_hold_reader_slot(bool hold);
