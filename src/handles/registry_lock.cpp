#include "handles/registry_lock.h"

#include "platform/platform.h"

namespace {

platform_lock *g_registry_lock = nullptr;
uint32_t g_lock_timeout_ms = kRegistryLockTimeoutMs;

}  // namespace

bool registry_lock_create() {
  g_registry_lock = platform_lock_create();
  return g_registry_lock != nullptr;
}

void registry_lock_destroy() {
  platform_lock_destroy(g_registry_lock);
  g_registry_lock = nullptr;
}

bool registry_lock_take() {
  return g_registry_lock != nullptr && platform_lock_take(g_registry_lock, g_lock_timeout_ms);
}

void registry_lock_release() { platform_lock_release(g_registry_lock); }

void library_set_lock_timeout(uint32_t timeout_ms) { g_lock_timeout_ms = timeout_ms; }

bool library_hold_registry_lock(bool hold) {
  if (hold) return registry_lock_take();
  registry_lock_release();
  return true;
}
