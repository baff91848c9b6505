// Unloading frees every open handle, the earliest registered first. The
// library is loaded by hand here (dlopen, LoadLibrary), so closing it really
// unloads it.
#include <gtest/gtest.h>

#include <algorithm>

#include "dynlib.h"
#include "heap_hooks.h"
#include "lv.h"

namespace {

using create_fn = void(ZORVAT_CALL *)(zorvat_handle *, StringHandle, int32_t, ErrorCluster *);

TEST(Unload, FreesOpenHandlesEarliestFirst) {
  void *library = dynlib::open(ZORVAT_LIBRARY);
  ASSERT_NE(library, nullptr) << dynlib::last_error();
  auto create = reinterpret_cast<create_fn>(dynlib::symbol(library, "zorvat_create"));
  heap_hooks::allocator_slots slots{
      reinterpret_cast<void *(**)(size_t)>(dynlib::symbol(library, "pcre_malloc")),
      reinterpret_cast<void (**)(void *)>(dynlib::symbol(library, "pcre_free"))};
  ASSERT_NE(create, nullptr);
  ASSERT_NE(slots.malloc_slot, nullptr);

  std::vector<void *> freed;
  int64_t live = -1;
  zorvat_handle handles[3] = {0, 0, 0};
  // A handle is no address, so its record stands for it: the first block
  // each create allocates.
  void *records[3] = {nullptr, nullptr, nullptr};
  {
    heap_hooks::scope heap(slots);
    lv::cluster error;
    const char *texts[3] = {"(a)b", "c(?<name>d)", "e"};
    for (int i = 0; i < 3; i++) {
      lv::string pattern(texts[i]);
      int64_t first = heap.allocations() + 1;
      heap.observe([&records, i, first](int64_t n, void *block) {
        if (n == first) records[i] = block;
      });
      create(&handles[i], pattern, 0, error.get());
    }
    heap.observe(nullptr);
    ASSERT_TRUE(error.clean()) << error.source();
    ASSERT_GT(heap.live(), 0);
    heap.clear_freed();
    // The destructor runs while the hooks are still installed: they live in
    // this executable, not in the library.
    ASSERT_TRUE(dynlib::close(library));
    heap.forget_slots();  // they were unmapped with the library
    live = heap.live();
    freed = heap.freed();
  }
  EXPECT_EQ(live, 0) << "blocks left after unload";
  std::vector<size_t> positions;
  for (void *record : records) {
    auto at = std::find(freed.begin(), freed.end(), record);
    ASSERT_NE(at, freed.end()) << "handle record not freed";
    positions.push_back(static_cast<size_t>(at - freed.begin()));
  }
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
}

}  // namespace
