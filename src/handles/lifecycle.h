// The process-wide registry and its lock, from load to unload, and the
// operations that take the lock: registration, the handle check and release.
#pragma once

#include <cstdint>

#include "zorvat.h"

struct pattern_record;
struct registry_node;

// Load and unload; called by the platform's library entry points.
bool library_attach();
void library_detach();

// How long a wait on registry_lock may take. The lock is only ever held for
// a few list operations, so a wait this long means it has been lost.
constexpr uint32_t kRegistryLockTimeoutMs = 60000;

// Test seam: internal tests shorten the wait to exercise the time-out path.
void library_set_lock_timeout(uint32_t timeout_ms);

enum class registry_result { ok, not_live, lock_timeout, no_memory };

// Registers record; on ok *node is its handle.
registry_result registry_register(pattern_record *record, registry_node **node);

// The handle check of every handle-taking function after the incoming-error
// test: the record of a live handle, or null after reporting -65317 (not a
// live handle) or the lock time-out under `name`.
pattern_record *handle_check(zorvat_handle handle, const char *name, ErrorCluster *cluster);

// Unregisters the handle and frees its record.
registry_result release_handle(zorvat_handle handle);

// Reports a registry_result other than ok under `name`.
void report_registry_result(registry_result result, const char *name, ErrorCluster *cluster);
