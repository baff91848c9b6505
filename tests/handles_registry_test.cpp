// The registry's ring, its index and the handle values it counts out, the
// record a compile builds, the registry lock's time-out and the reader
// slots: what the exported functions do not show.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "handles/lease.h"
#include "handles/library.h"
#include "handles/readers.h"
#include "handles/record.h"
#include "handles/registry.h"
#include "heap_hooks.h"
#include "lv.h"
#include "match_fixture.h"
#include "platform/platform.h"

namespace {

auto *fake_record(uintptr_t n) { return reinterpret_cast<pattern_record *>(n * 16); }

constexpr uintptr_t kLastValue = ~uintptr_t(0);

// Walks the ring both ways and checks every invariant against `expected`.
void expect_ring(const handle_registry *r, const std::vector<registry_node *> &expected) {
  ASSERT_EQ(registry_count(r), static_cast<int64_t>(expected.size()));
  if (expected.empty()) {
    EXPECT_EQ(r->first, nullptr);
    EXPECT_EQ(r->last, nullptr);
    return;
  }
  EXPECT_EQ(r->first, expected.front());
  EXPECT_EQ(r->last, expected.back());
  EXPECT_EQ(r->first->previous, r->last);
  EXPECT_EQ(r->last->next, r->first);
  registry_node *node = r->first;
  for (registry_node *want : expected) {
    EXPECT_EQ(node, want);
    EXPECT_EQ(node->next->previous, node);
    EXPECT_EQ(registry_find(r, node->value), node);
    node = node->next;
  }
}

void remove_all(handle_registry *r) {
  while (registry_count(r) > 0) registry_remove(r, registry_first(r));
}

TEST(Ring, AppendAndRemoveKeepTheInvariants) {
  handle_registry *r = registry_create();
  ASSERT_NE(r, nullptr);
  expect_ring(r, {});
  registry_node *a = registry_append(r, fake_record(1));
  expect_ring(r, {a});
  EXPECT_EQ(a->next, a);
  EXPECT_EQ(a->previous, a);
  EXPECT_EQ(registry_remove(r, a), fake_record(1));
  expect_ring(r, {});
  a = registry_append(r, fake_record(1));
  registry_node *b = registry_append(r, fake_record(2));
  registry_node *c = registry_append(r, fake_record(3));
  expect_ring(r, {a, b, c});
  EXPECT_EQ(registry_record(r, b), fake_record(2));
  EXPECT_EQ(registry_remove(r, b), fake_record(2));
  expect_ring(r, {a, c});
  EXPECT_EQ(registry_remove(r, a), fake_record(1));
  expect_ring(r, {c});
  registry_node *d = registry_append(r, fake_record(4));
  expect_ring(r, {c, d});
  EXPECT_EQ(registry_remove(r, d), fake_record(4));
  EXPECT_EQ(registry_remove(r, c), fake_record(3));
  expect_ring(r, {});
  EXPECT_EQ(registry_unlink(r, c), nullptr) << "unlinking from an empty registry";
  EXPECT_EQ(registry_destroy(r), 0);
}

TEST(Ring, NullArguments) {
  EXPECT_EQ(registry_destroy(nullptr), 1);
  EXPECT_EQ(registry_append(nullptr, fake_record(1)), nullptr);
  EXPECT_EQ(registry_find(nullptr, kFirstHandleValue), nullptr);
  EXPECT_EQ(registry_first(nullptr), nullptr);
  EXPECT_EQ(registry_count(nullptr), -1);
  EXPECT_EQ(registry_record(nullptr, nullptr), nullptr);
  handle_registry *r = registry_create();
  EXPECT_EQ(registry_remove(r, nullptr), nullptr);
  EXPECT_EQ(registry_record(r, nullptr), nullptr);
  EXPECT_EQ(registry_find(r, 0), nullptr);
  registry_destroy(r);
}

TEST(Ring, FindNeverReadsThroughTheCandidate) {
  // Unmapped and misaligned addresses would fault if they were read; the
  // live node's own address is no handle either.
  handle_registry *r = registry_create();
  registry_node *live = registry_append(r, fake_record(1));
  for (uintptr_t bogus : {uintptr_t(8), uintptr_t(0x1001), ~uintptr_t(0) - 7,
                          uintptr_t(0xFFFF800000000000ull), reinterpret_cast<uintptr_t>(live)})
    EXPECT_EQ(registry_find(r, bogus), nullptr) << std::hex << bogus;
  registry_remove(r, live);
  registry_destroy(r);
}

// ---- handle values -------------------------------------------------------------

TEST(Values, AClosedValueStaysDeadWhenItsNodeComesBack) {
  heap_hooks::scope heap;
  handle_registry *r = registry_create();
  registry_node *keep = registry_append(r, fake_record(1));
  std::vector<uintptr_t> closed;
  // Each round frees a node and at once allocates one of the same size,
  // which the heap is apt to hand back in the same block; the last round
  // empties the registry, which frees the index as well.
  for (int round = 0; round < 4; round++) {
    if (round == 3) registry_remove(r, keep);
    registry_node *a = registry_append(r, fake_record(2));
    uintptr_t a_value = a->value;
    registry_remove(r, a);
    closed.push_back(a_value);
    registry_node *b = registry_append(r, fake_record(3));
    EXPECT_NE(b->value, a_value);
    EXPECT_EQ(registry_find(r, b->value), b);
    for (uintptr_t v : closed) EXPECT_EQ(registry_find(r, v), nullptr) << round;
    closed.push_back(b->value);
    registry_remove(r, b);
  }
  EXPECT_EQ(heap.live(), 1) << "only the registry is left";
  registry_destroy(r);
  EXPECT_EQ(heap.live(), 0);
}

TEST(Values, WrapAroundSkipsZeroSmallValuesAndLiveOnes) {
  // Live at the top of the counter's range and at the bottom of the values
  // handed out: a counter that comes round must pass over all of them.
  handle_registry *r = registry_create();
  registry_set_next_value(r, kLastValue - 1);
  registry_node *top1 = registry_append(r, fake_record(1));
  registry_node *top2 = registry_append(r, fake_record(2));
  registry_node *low1 = registry_append(r, fake_record(3));
  registry_node *low2 = registry_append(r, fake_record(4));
  ASSERT_EQ(top1->value, kLastValue - 1);
  ASSERT_EQ(top2->value, kLastValue);
  ASSERT_EQ(low1->value, kFirstHandleValue) << "0 and the small values are skipped";
  ASSERT_EQ(low2->value, kFirstHandleValue + 1);

  struct row {
    const char *what;
    uintptr_t next;
    uintptr_t want;
  };
  const row rows[] = {
      {"live at the top, 0, live at the bottom", kLastValue - 1, kFirstHandleValue + 2},
      {"the last live value", kLastValue, kFirstHandleValue + 2},
      {"0", 0, kFirstHandleValue + 2},
      {"a small value", 1, kFirstHandleValue + 2},
      {"the last small value", kFirstHandleValue - 1, kFirstHandleValue + 2},
      {"free just below the live ones at the top", kLastValue - 2, kLastValue - 2},
      {"free just above the live ones at the bottom", kFirstHandleValue + 2, kFirstHandleValue + 2},
  };
  for (const row &w : rows) {
    SCOPED_TRACE(w.what);
    registry_set_next_value(r, w.next);
    registry_node *n = registry_append(r, fake_record(5));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->value, w.want);
    registry_remove(r, n);
  }
  expect_ring(r, {top1, top2, low1, low2});
  remove_all(r);
  registry_destroy(r);
}

TEST(Values, FailedRegistrationAtTheWrapSpendsNoValueAndLeaksNothing) {
  heap_hooks::scope heap;
  handle_registry *r = registry_create();
  // Eight live handles fill the 16-slot table to half, four of them on each
  // side of the wrap-around.
  registry_set_next_value(r, kLastValue - 3);
  std::vector<registry_node *> nodes;
  for (int i = 0; i < 8; i++) nodes.push_back(registry_append(r, fake_record(i + 1)));
  ASSERT_EQ(nodes[3]->value, kLastValue);
  ASSERT_EQ(nodes[4]->value, kFirstHandleValue);
  // The ninth needs a larger table: failing the node (1) or the table (2)
  // leaves the ring, the index and the counter as they were.
  for (int64_t fail_at : {1, 2}) {
    SCOPED_TRACE(fail_at);
    heap.fail_at(fail_at);
    EXPECT_EQ(registry_append(r, fake_record(9)), nullptr);
    expect_ring(r, nodes);
    EXPECT_EQ(r->index.capacity, 16u);
  }
  nodes.push_back(registry_append(r, fake_record(9)));
  EXPECT_EQ(nodes.back()->value, kFirstHandleValue + 4);
  EXPECT_EQ(r->index.capacity, 32u);
  expect_ring(r, nodes);
  remove_all(r);
  EXPECT_EQ(r->index.slots, nullptr);
  registry_destroy(r);
  EXPECT_EQ(heap.live(), 0);
}

TEST(Index, AgreesWithAReferenceSetThroughChurn) {
  heap_hooks::scope heap;
  handle_registry *r = registry_create();
  std::vector<registry_node *> live;
  std::set<uintptr_t> handed_out, removed;
  std::mt19937 rng(11);
  for (int step = 0; step < 20000; step++) {
    if (live.empty() || rng() % 3 != 0) {
      live.push_back(registry_append(r, fake_record(step + 1)));
      EXPECT_TRUE(handed_out.insert(live.back()->value).second) << "handed out twice";
    } else {
      size_t i = rng() % live.size();
      removed.insert(live[i]->value);
      registry_remove(r, live[i]);
      live[i] = live.back();
      live.pop_back();
    }
  }
  ASSERT_EQ(registry_count(r), static_cast<int64_t>(live.size()));
  for (registry_node *n : live) EXPECT_EQ(registry_find(r, n->value), n);
  for (uintptr_t v : removed) EXPECT_EQ(registry_find(r, v), nullptr);
  remove_all(r);
  registry_destroy(r);
  EXPECT_EQ(heap.live(), 0);
}

TEST(Index, FailedGrowthLeavesTheRegistryUnchanged) {
  heap_hooks::scope heap;
  handle_registry *r = registry_create();
  // The first append allocates the node, then the index table.
  heap.fail_at(2);
  EXPECT_EQ(registry_append(r, fake_record(1)), nullptr);
  expect_ring(r, {});
  std::vector<registry_node *> nodes;
  for (int i = 0; i < 8; i++) nodes.push_back(registry_append(r, fake_record(i + 1)));
  // The ninth key would overfill the 16-slot table: node, then new table.
  heap.fail_at(2);
  EXPECT_EQ(registry_append(r, fake_record(9)), nullptr);
  expect_ring(r, nodes);
  heap.fail_at(1);
  EXPECT_EQ(registry_append(r, fake_record(9)), nullptr);
  expect_ring(r, nodes);
  nodes.push_back(registry_append(r, fake_record(9)));
  expect_ring(r, nodes);
  remove_all(r);
  registry_destroy(r);
  EXPECT_EQ(heap.live(), 0);
}

// ---- the record a compile builds -------------------------------------------------

TEST(Record, CompileSetsTheFields) {
  struct row {
    const char *pattern;
    bool two_words;
    int32_t flags;
    int32_t options;
    int32_t want_options;
    int32_t want_flags;
    int32_t want_slots;
    int32_t want_names;
    bool want_extra;
  };
  const row rows[] = {
      {"", false, 0, 0, 0, 0, 1, 0, false},
      {"(?<n>a)(b)", false, 0, 0, 0, 0, 3, 1, true},
      // Study finds a first character to record for "abc".
      {"abc", false, 0, 0, 0, 0, 1, 0, true},
      {"abc", false, 0, 0x20000000, 0, 2, 1, 0, false},
      {"abc", false, 0, 0x40000000, 0, 4, 1, 0, true},
      {"abc", false, 0, 0x10000001, PCRE_CASELESS, 1, 1, 0, true},
      // Bit 31 alone sets none of the three flags. (The shift copies it into
      // the bits above them too, which nothing reads: what a caller sees of
      // bits 28-31 is Compile.TheOneWordFormsTopBitsAreTheFlags.)
      {"abc", false, 0, int32_t(0x80000000u), 0, 0, 1, 0, true},
      {"abc", true, ZORVAT_NO_STUDY, 0, 0, 2, 1, 0, false},
      {"\\w", true, 0, PCRE_UCP | PCRE_UTF8, PCRE_UCP | PCRE_UTF8, 0, 1, 0, true},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.pattern);
    lv::string pattern(r.pattern);
    lv::cluster error;
    zorvat_handle h = 0;
    if (r.two_words)
      zorvat_create2(&h, pattern, r.flags, r.options, error.get());
    else
      zorvat_create(&h, pattern, r.options, error.get());
    ASSERT_TRUE(error.clean()) << error.source();
    const pattern_record *rec = &fixture::record_of(h);
    EXPECT_EQ(rec->pattern.compile_options, r.want_options);
    constexpr int32_t kLibraryFlags =
        ZORVAT_KEEP_SUBJECT | ZORVAT_NO_STUDY | ZORVAT_NOMATCH_WARNING;
    EXPECT_EQ(rec->pattern.compile_flags & kLibraryFlags, r.want_flags);
    if ((uint32_t(r.options) & 0x80000000u) == 0) {
      EXPECT_EQ(rec->pattern.compile_flags, r.want_flags);
    }
    EXPECT_EQ(rec->pattern.capture_slots, r.want_slots);
    EXPECT_EQ(rec->last.ovector_slots(), r.want_slots);
    EXPECT_EQ(rec->pattern.name_count, r.want_names);
    EXPECT_EQ(rec->pattern.extra != nullptr, r.want_extra);
    EXPECT_EQ(rec->last.matched(), 0);
    EXPECT_EQ(rec->last.subject_kept(), 0);
    EXPECT_EQ(rec->last.subject_copy(), nullptr);
    EXPECT_EQ(rec->scratch.workspace, nullptr);
    EXPECT_EQ(rec->last.exec_options(), 0);
    EXPECT_EQ(rec->last.exec_flags(), 0);
    zorvat_close(h, error.get());
  }
}

// ---- the registry lock's time-out ---------------------------------------------------

// A record that release_handle can free.
pattern_record *real_record() {
  pattern_record *rec = record_create();
  const char *message;
  int offset;
  rec->pattern.code = pcre_compile("a", 0, &message, &offset, nullptr);
  return rec;
}

TEST(RegistryLock, TimeOutIsAClearErrorAndTouchesNothing) {
  lv::string pattern("a");
  lv::cluster error;
  zorvat_handle existing = 0;
  zorvat_create(&existing, pattern, 0, error.get());
  ASSERT_TRUE(error.clean());

  // A registration blocks inside its node allocation, holding the lock.
  std::mutex m;
  std::condition_variable cv;
  bool holding = false, let_go = false;
  pattern_record *blocked = real_record();
  heap_hooks::scope heap;
  heap.observe([&](int64_t n, void *) {
    if (n != 1) return;
    std::unique_lock<std::mutex> lock(m);
    holding = true;
    cv.notify_all();
    cv.wait(lock, [&] { return let_go; });
  });
  zorvat_handle blocked_handle = 0;
  std::thread holder([&] { registry_register(blocked, &blocked_handle); });
  {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return holding; });
  }
  library_set_lock_timeout(50);
  lv::cluster closing;
  zorvat_close(existing, closing.get());
  EXPECT_EQ(closing.status(), 1);
  EXPECT_EQ(closing.code(), 42);
  EXPECT_EQ(closing.source(), "zorvat_close: registry lock timed out");
  lv::cluster creating;
  zorvat_handle h = 0;
  zorvat_create2(&h, pattern, ZORVAT_NO_STUDY, 0, creating.get());
  EXPECT_EQ(creating.code(), 42);
  EXPECT_EQ(creating.source(), "zorvat_create2: registry lock timed out");
  EXPECT_EQ(h, 0u);
  lv::cluster checking;
  EXPECT_FALSE(record_lease(existing, "zorvat_exec", checking.get()));
  EXPECT_EQ(checking.source(), "zorvat_exec: registry lock timed out");
  {
    std::lock_guard<std::mutex> lock(m);
    let_go = true;
  }
  cv.notify_all();
  holder.join();
  library_set_lock_timeout(kRegistryLockTimeoutMs);

  // The timed-out close did not release: the handle is still live.
  lv::cluster after;
  EXPECT_TRUE(record_lease(existing, "zorvat_exec", after.get()));
  zorvat_close(existing, after.get());
  zorvat_close(blocked_handle, after.get());
  EXPECT_TRUE(after.clean()) << after.source();
}

// The other side of the time-out: a change that finds the lock held waits,
// and goes through once the holder lets go within the time-out.
TEST(RegistryLock, AWaitThatEndsWithinTheTimeOutGoesThrough) {
  lv::string pattern("a");
  lv::cluster error;
  zorvat_handle existing = 0;
  zorvat_create(&existing, pattern, 0, error.get());
  ASSERT_TRUE(error.clean());

  std::mutex m;
  std::condition_variable cv;
  bool holding = false, let_go = false;
  pattern_record *blocked = real_record();
  heap_hooks::scope heap;
  heap.observe([&](int64_t n, void *) {
    if (n != 1) return;
    std::unique_lock<std::mutex> lock(m);
    holding = true;
    cv.notify_all();
    cv.wait(lock, [&] { return let_go; });
  });
  zorvat_handle blocked_handle = 0;
  std::thread holder([&] { registry_register(blocked, &blocked_handle); });
  {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return holding; });
  }
  library_set_lock_timeout(60000);
  std::atomic<bool> released{false}, closed_after_release{false};
  lv::cluster closing;
  std::thread closer([&] {
    zorvat_close(existing, closing.get());
    closed_after_release = released.load();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the close is waiting by now
  {
    std::lock_guard<std::mutex> lock(m);
    released = true;
    let_go = true;
  }
  cv.notify_all();
  holder.join();
  closer.join();
  library_set_lock_timeout(kRegistryLockTimeoutMs);
  EXPECT_TRUE(closing.clean()) << closing.source();
  EXPECT_TRUE(closed_after_release) << "the close went through while the lock was held";
  lv::cluster checking;
  EXPECT_FALSE(record_lease(existing, "zorvat_exec", checking.get())) << "closed";
  EXPECT_EQ(checking.code(), -65317);
  lv::cluster after;
  zorvat_close(blocked_handle, after.get());
  EXPECT_TRUE(after.clean()) << after.source();
}

// A change waits for the handle checks in progress; one that never ends
// makes the change time out like a held lock, touching nothing.
TEST(RegistryLock, ChangesWaitForHandleChecksInProgress) {
  lv::string pattern("a");
  lv::cluster error;
  zorvat_handle existing = 0;
  zorvat_create(&existing, pattern, 0, error.get());
  ASSERT_TRUE(error.clean());

  ASSERT_TRUE(library_hold_reader_slot(true));
  library_set_lock_timeout(50);
  {
    heap_hooks::scope heap;
    std::thread changer([&] {
      lv::cluster creating;
      zorvat_handle h = 0;
      zorvat_create2(&h, pattern, ZORVAT_NO_STUDY, 0, creating.get());
      EXPECT_EQ(creating.code(), 42);
      EXPECT_EQ(creating.source(), "zorvat_create2: registry lock timed out");
      EXPECT_EQ(h, 0u);
      lv::cluster closing;
      zorvat_close(existing, closing.get());
      EXPECT_EQ(closing.source(), "zorvat_close: registry lock timed out");
      // No change is under way between the attempts: checks go on.
      lv::cluster checking;
      EXPECT_TRUE(record_lease(existing, "zorvat_exec", checking.get()));
    });
    changer.join();
    EXPECT_EQ(heap.live(), 0) << "the timed-out create gave back what it took";
  }
  library_set_lock_timeout(kRegistryLockTimeoutMs);

  // A change that waits goes through once the check ends.
  std::atomic<bool> created{false};
  zorvat_handle later = 0;
  std::thread changer([&] {
    lv::cluster creating;
    zorvat_create(&later, pattern, 0, creating.get());
    EXPECT_TRUE(creating.clean()) << creating.source();
    created = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(created) << "the change did not wait for the check in progress";
  library_hold_reader_slot(false);
  changer.join();
  EXPECT_TRUE(created);

  lv::cluster after;
  zorvat_close(existing, after.get());
  zorvat_close(later, after.get());
  EXPECT_TRUE(after.clean()) << after.source();
}

}  // namespace

// ---- reader slots -------------------------------------------------------------------

namespace {

// A thread's end as the library hears of it: on Windows DllMain passes the
// notice on, which a program linked with the objects does not get.
void end_of_thread() {
#ifdef _WIN32
  library_thread_detach();
#endif
}

}  // namespace

// Handle checks on threads that share a reader slot fall back to the
// registry lock. Slots once came from a count of threads ever seen, so after
// 64 threads had come and gone a new thread could share a live thread's
// slot; numbers now come back when their thread ends.
TEST(ReaderSlots, LiveThreadsNeverShareOneAfterManyHaveComeAndGone) {
  unsigned own = platform_thread_slot();
  for (int i = 0; i < 200; i++) {
    std::thread t([] {
      platform_thread_slot();
      end_of_thread();
    });
    t.join();
  }
  constexpr int kLive = 16;
  std::mutex m;
  std::condition_variable all_here;
  int arrived = 0;
  std::vector<unsigned> numbers;
  std::vector<std::thread> live;
  for (int i = 0; i < kLive; i++)
    live.emplace_back([&] {
      unsigned number = platform_thread_slot();
      std::unique_lock<std::mutex> lock(m);
      numbers.push_back(number);
      if (++arrived == kLive) all_here.notify_all();
      // All alive at once, so none can have given its number back.
      all_here.wait(lock, [&] { return arrived == kLive; });
      lock.unlock();
      end_of_thread();
    });
  for (std::thread &t : live) t.join();
  std::set<unsigned> distinct(numbers.begin(), numbers.end());
  EXPECT_EQ(distinct.size(), size_t(kLive));
  EXPECT_EQ(distinct.count(own), 0u) << "a live thread's number";
  for (unsigned n : numbers) EXPECT_LT(n, kPlatformThreadNumbers);
}
