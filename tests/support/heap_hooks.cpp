#include "heap_hooks.h"

#include <cstdlib>
#include <mutex>
#include <unordered_set>

namespace heap_hooks {
namespace {

std::mutex g_mutex;
std::unordered_set<void *> g_live;
std::vector<void *> g_freed;
int64_t g_allocations = 0;
int64_t g_fail_at = 0;
std::function<void(int64_t, void *)> g_observer;
bool g_quarantine = false;
std::vector<void *> g_quarantined;

void *hooked_malloc(size_t bytes) {
  std::function<void(int64_t, void *)> observer;
  void *block = nullptr;
  int64_t n = 0;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    n = ++g_allocations;
    if (g_fail_at != 0 && n == g_fail_at) {
      g_fail_at = 0;
      return nullptr;
    }
    block = std::malloc(bytes == 0 ? 1 : bytes);
    if (block == nullptr) return nullptr;
    g_live.insert(block);
    observer = g_observer;
  }
  if (observer) observer(n, block);
  return block;
}

void hooked_free(void *block) {
  if (block == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_live.erase(block);
    g_freed.push_back(block);
    if (g_quarantine) {
      g_quarantined.push_back(block);
      return;
    }
  }
  std::free(block);
}

}  // namespace

scope::scope(allocator_slots slots) : slots_(slots) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_live.clear();
  g_freed.clear();
  g_allocations = 0;
  g_fail_at = 0;
  g_observer = nullptr;
  saved_malloc_ = *slots_.malloc_slot;
  saved_free_ = *slots_.free_slot;
  *slots_.malloc_slot = hooked_malloc;
  *slots_.free_slot = hooked_free;
}

scope::~scope() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_observer = nullptr;
    g_quarantine = false;
    for (void *block : g_quarantined) std::free(block);
    g_quarantined.clear();
  }
  if (slots_.malloc_slot == nullptr) return;
  *slots_.malloc_slot = saved_malloc_;
  *slots_.free_slot = saved_free_;
}

void scope::fail_at(int64_t k) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_fail_at = k == 0 ? 0 : g_allocations + k;
}

void scope::quarantine() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_quarantine = true;
}

void scope::observe(std::function<void(int64_t, void *)> observer) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_observer = std::move(observer);
}

int64_t scope::allocations() const {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_allocations;
}

int64_t scope::live() const {
  std::lock_guard<std::mutex> lock(g_mutex);
  return static_cast<int64_t>(g_live.size());
}

std::vector<void *> scope::freed() const {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_freed;
}

void scope::clear_freed() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_freed.clear();
}

}  // namespace heap_hooks
