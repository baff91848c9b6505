// registry_lock: held for every change of the registry (a registration, a
// close's unregistering and giving back, the unload) and for reading it
// whole (keep_live_handles). Calls never take it: their handle check is the
// slot's turn (handles/registry.cpp).
#pragma once

#include <cstdint>

// How long a wait on registry_lock may take. The lock is only ever held for
// a few list operations, so a wait this long means it has been lost.
constexpr uint32_t kRegistryLockTimeoutMs = 60000;

// Made at load, gone at unload; false when the lock cannot be made, and
// every take below then fails.
bool registry_lock_create();
void registry_lock_destroy();

// False after a time-out, with nothing taken.
bool registry_lock_take();
void registry_lock_release();

// Test seam: internal tests shorten the wait to exercise the time-out path.
void library_set_lock_timeout(uint32_t timeout_ms);

// Test seam: takes registry_lock on the calling thread as a change that
// stalls would hold it (hold true; false when it could not be had), and
// releases it again.
bool library_hold_registry_lock(bool hold);
