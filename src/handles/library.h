// The library's load and unload, and the process-wide registry of live
// handles that they bracket: made at load, emptied and freed at unload.
#pragma once

#include "handles/registry.h"
#include "zorvat.h"

struct pattern_record;

// Load and unload; called by the OS entry points.
bool library_attach();
void library_detach();

// The registry: one without slots before attach, after a failed one and
// after detach. Changed only under registry_lock; calls read its directory
// and slots without it (handles/registry.cpp).
extern handle_registry *g_live_registry;
inline handle_registry *live_registry() { return g_live_registry; }

enum class registry_result { ok, not_live, lock_timeout, no_memory };

// Registers record; on ok *handle is its new handle value.
registry_result registry_register(pattern_record *record, zorvat_handle *handle);

// Reports a registry_result other than ok under `name`.
void report_registry_result(registry_result result, const char *name, ErrorCluster *cluster);
