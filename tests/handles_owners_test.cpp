// The lists of handles that nodes own, where the exported functions cannot
// reach: the registry lock timing out under a callback, a create and the
// dropping of closed values.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "handles/lease.h"
#include "handles/record.h"
#include "handles/registry_lock.h"
#include "heap_hooks.h"
#include "lv.h"

namespace {

zorvat_handle create_owned(void **node) {
  lv::string pattern("(\\d+)-(\\d+)");
  lv::cluster error;
  zorvat_handle handle = 0;
  zorvat_create_owned(&handle, pattern, 0, 0, node, error.get());
  EXPECT_TRUE(error.clean()) << error.source();
  return handle;
}

int32_t exec_code(zorvat_handle handle) {
  lv::string subject("id 12-345");
  lv::int32s starts, ends;
  lv::cluster error;
  zorvat_exec(handle, subject, 0, 0, starts, ends, error.get());
  return error.code();
}

// A callback whose close cannot lock the registry (a change that stalls
// holds it) returns the generic error 42: the handle stays
// open and usable, the node's list is freed all the same.
TEST(OwnerLists, ACallbackThatCannotLockReturns42AndLeavesTheHandleOpen) {
  heap_hooks::scope heap;
  void *node = nullptr;
  zorvat_handle handle = create_owned(&node);
  ASSERT_TRUE(library_hold_registry_lock(true));
  library_set_lock_timeout(50);
  int32_t result = 0;
  std::thread callback([&] { result = zorvat_node_unreserve(&node); });
  callback.join();
  library_set_lock_timeout(kRegistryLockTimeoutMs);
  library_hold_registry_lock(false);
  EXPECT_EQ(result, 42);
  EXPECT_EQ(node, nullptr);
  EXPECT_EQ(exec_code(handle), 0);
  lv::cluster error;
  zorvat_close(handle, error.get());
  EXPECT_TRUE(error.clean()) << error.source();
  EXPECT_EQ(heap.live(), 0);
}

// While a change holds the registry lock (stalled): a create reports the
// time-out under its own name and leaves the node as it was; the dropping
// of closed values keeps every value. Once the lock is free, the closed one
// is dropped.
TEST(OwnerLists, RegistryLockTimeOutDuringACreateAndTheDropping) {
  void *node = nullptr;
  zorvat_handle live = create_owned(&node), closed = create_owned(&node);
  {
    lv::cluster error;
    zorvat_close(closed, error.get());
    ASSERT_TRUE(error.clean());
  }
  void *list_before = node;

  std::mutex m;
  std::condition_variable cv;
  bool holding = false, let_go = false;
  heap_hooks::scope heap;
  std::thread holder([&] {
    bool held = library_hold_registry_lock(true);
    std::unique_lock<std::mutex> lock(m);
    holding = true;
    cv.notify_all();
    cv.wait(lock, [&] { return let_go; });
    if (held) library_hold_registry_lock(false);
  });
  {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return holding; });
  }
  library_set_lock_timeout(50);
  lv::cluster creating;
  zorvat_handle handle = 0;
  lv::string pattern("a");
  zorvat_create_owned(&handle, pattern, ZORVAT_NO_STUDY, 0, &node, creating.get());
  EXPECT_EQ(creating.code(), 42);
  EXPECT_EQ(creating.source(), "zorvat_create_owned: registry lock timed out");
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(node, list_before);
  std::vector<zorvat_handle> values = {live, closed};
  EXPECT_EQ(keep_live_handles(values.data(), values.size()), 2u);
  EXPECT_EQ(values, (std::vector<zorvat_handle>{live, closed}));
  {
    std::lock_guard<std::mutex> lock(m);
    let_go = true;
  }
  cv.notify_all();
  holder.join();
  library_set_lock_timeout(kRegistryLockTimeoutMs);

  EXPECT_EQ(keep_live_handles(values.data(), values.size()), 1u);
  EXPECT_EQ(values[0], live);
  EXPECT_EQ(zorvat_node_unreserve(&node), 0);
  EXPECT_EQ(exec_code(live), -65317);
  EXPECT_EQ(heap.live(), 0);
}

}  // namespace
