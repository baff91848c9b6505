// A counting, failing allocator installed into PCRE's allocator variables,
// which are the library's heap too. While installed it tracks every block it
// hands out, so a test can tell what leaked, fail the k-th allocation, or
// watch what is freed and in which order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/pcre.h"

namespace heap_hooks {

// Where the variables live: the linked library's, or a dlopen'd one's.
struct allocator_slots {
  void *(**malloc_slot)(size_t);
  void (**free_slot)(void *);
};

// Inline, so that only a program that links the library refers to them.
inline allocator_slots linked_slots() { return {&pcre_malloc, &pcre_free}; }

class scope {
 public:
  explicit scope(allocator_slots slots = linked_slots());
  ~scope();
  scope(const scope &) = delete;
  scope &operator=(const scope &) = delete;

  // Fails the k-th allocation from now (1 = the next); 0 disarms.
  void fail_at(int64_t k);
  // Called after every allocation this scope makes, with its number (1 for
  // the first since the scope began) and its block.
  void observe(std::function<void(int64_t, void *)> observer);
  int64_t allocations() const;
  // Holds every freed block until the scope ends, so that no address is
  // handed out twice: a closed handle's value then stays stale.
  void quarantine();
  // For a library that has been unloaded: its variables are gone, so the
  // scope must not restore them.
  void forget_slots() { slots_ = {nullptr, nullptr}; }
  // Blocks handed out while installed and not yet freed.
  int64_t live() const;
  // Every block freed while installed, in order, that this scope handed out
  // or that was allocated before it (freed through the library's free).
  std::vector<void *> freed() const;
  void clear_freed();

 private:
  allocator_slots slots_;
  void *(*saved_malloc_)(size_t);
  void (*saved_free_)(void *);
};

}  // namespace heap_hooks
