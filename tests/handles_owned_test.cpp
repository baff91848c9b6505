// Handles owned by a node: zorvat_create_owned registers each handle with
// the node's instance data, and the node's callbacks close what it still
// holds. Through the exported functions and the stand-in run-time; a
// `node` below is the pointer-sized slot LabVIEW keeps for one node
// instance, null before its first use.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/pcre.h"
#include "heap_hooks.h"
#include "lv.h"
#include "slot_table.h"

namespace {

constexpr zorvat_handle kUntouched = 0xDEADBEEF;

using callback = int32_t(ZORVAT_CALL *)(void **);

struct named_callback {
  const char *name;
  callback call;
};
const named_callback kCallbacks[] = {{"zorvat_node_reserve", zorvat_node_reserve},
                                     {"zorvat_node_unreserve", zorvat_node_unreserve},
                                     {"zorvat_node_abort", zorvat_node_abort}};

zorvat_handle create_owned(void **node, const std::string &pattern = "(\\d+)-(\\d+)",
                           int32_t flags = 0) {
  lv::string text(pattern);
  lv::cluster error;
  zorvat_handle handle = 0;
  zorvat_create_owned(&handle, text, flags, 0, node, error.get());
  EXPECT_TRUE(error.clean()) << error.source();
  return handle;
}

// What zorvat_exec reports for the handle: 0 for a match, -65317 when it is
// no live handle.
int32_t exec_code(zorvat_handle handle, const std::string &subject = "id 12-345") {
  lv::string s(subject);
  lv::int32s starts, ends;
  lv::cluster error;
  zorvat_exec(handle, s, 0, 0, starts, ends, error.get());
  if (error.code() == -65317) {
    EXPECT_EQ(error.source(), "zorvat_exec");
  }
  return error.code();
}

// ---- what a callback closes ------------------------------------------------------------

// Reserve, create several, close some with zorvat_close: each callback
// closes the rest, and touches neither an unowned handle nor another node's.
TEST(OwnedHandles, EachCallbackClosesWhatTheNodeStillHolds) {
  for (const named_callback &cb : kCallbacks) {
    SCOPED_TRACE(cb.name);
    heap_hooks::scope heap;
    void *node = nullptr, *other_node = nullptr;
    EXPECT_EQ(zorvat_node_reserve(&node), 0);
    EXPECT_EQ(node, nullptr) << "reserve has nothing to set up";
    std::vector<zorvat_handle> owned;
    for (int i = 0; i < 5; i++) owned.push_back(create_owned(&node));
    EXPECT_NE(node, nullptr);
    zorvat_handle unowned = 0, others = create_owned(&other_node);
    {
      lv::string p("b+");
      lv::cluster e;
      zorvat_create2(&unowned, p, 0, 0, e.get());
      ASSERT_TRUE(e.clean());
    }
    for (size_t i : {1, 3}) {
      lv::cluster e;
      zorvat_close(owned[i], e.get());
      EXPECT_TRUE(e.clean()) << e.source();
    }
    for (size_t i : {0, 2, 4}) EXPECT_EQ(exec_code(owned[i]), 0) << i;

    EXPECT_EQ(cb.call(&node), 0);
    EXPECT_EQ(node, nullptr);
    for (zorvat_handle h : owned) EXPECT_EQ(exec_code(h), -65317) << std::hex << h;
    EXPECT_EQ(exec_code(others), 0) << "another node's handle";
    EXPECT_EQ(exec_code(unowned, "abbb"), 0) << "a handle no node owns";

    lv::cluster e;
    zorvat_close(unowned, e.get());
    EXPECT_EQ(zorvat_node_unreserve(&other_node), 0);
    EXPECT_TRUE(e.clean());
    EXPECT_EQ(heap.live(), 0);
  }
}

// The callbacks when there is nothing to close: before any create, a second
// time, and with no slot at all. None allocates or fails.
TEST(OwnedHandles, CallbacksWithNothingToCloseDoNothing) {
  heap_hooks::scope heap;
  struct row {
    const char *what;
    int creates;
    std::vector<callback> calls;
  };
  const row rows[] = {
      {"reserve, unreserve, no handle created", 0, {zorvat_node_reserve, zorvat_node_unreserve}},
      {"unreserve twice", 2, {zorvat_node_unreserve, zorvat_node_unreserve}},
      {"abort, then unreserve", 2, {zorvat_node_abort, zorvat_node_unreserve}},
      {"unreserve, then the next run's reserve", 1, {zorvat_node_unreserve, zorvat_node_reserve}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    void *node = nullptr;
    std::vector<zorvat_handle> owned;
    for (int i = 0; i < r.creates; i++) owned.push_back(create_owned(&node));
    int64_t allocations = heap.allocations();
    for (callback call : r.calls) {
      EXPECT_EQ(call(&node), 0);
      EXPECT_EQ(node, nullptr);
    }
    EXPECT_EQ(heap.allocations(), allocations);
    for (zorvat_handle h : owned) EXPECT_EQ(exec_code(h), -65317);
    EXPECT_EQ(heap.live(), 0);
  }
  for (const named_callback &cb : kCallbacks) EXPECT_EQ(cb.call(nullptr), 0) << cb.name;
}

// A node the callbacks never reached (a VI whose unreserve did not come):
// the next run's reserve closes what the last run left.
TEST(OwnedHandles, ReserveClosesWhatAnEarlierRunLeft) {
  heap_hooks::scope heap;
  void *node = nullptr;
  zorvat_handle left = create_owned(&node);
  EXPECT_EQ(zorvat_node_reserve(&node), 0);
  EXPECT_EQ(node, nullptr);
  EXPECT_EQ(exec_code(left), -65317);
  zorvat_handle fresh = create_owned(&node);
  EXPECT_EQ(exec_code(fresh), 0);
  EXPECT_EQ(zorvat_node_unreserve(&node), 0);
  EXPECT_EQ(heap.live(), 0);
}

// ---- the create ------------------------------------------------------------------------

// zorvat_create_owned compiles exactly as zorvat_create2 does: the same
// outcome, code and message (under its own name), the same handle output,
// the same match afterwards.
TEST(OwnedHandles, CompileAsCreate2Does) {
  struct row {
    const char *pattern;
    int32_t flags, options;
  };
  const row rows[] = {
      {"(\\d+)-(?<n>\\d+)", 0, 0},
      {"(\\d+)-(\\d+)", ZORVAT_NO_STUDY | ZORVAT_KEEP_SUBJECT, 0},
      {"\\w+", 0, PCRE_UCP | PCRE_UTF8},
      {"(A)", 0, PCRE_CASELESS},
      {"a(", 0, 0},
      {"(?<n>a)(?<n>b)", 0, 0},
      {"x", 0, PCRE_NOTEMPTY},  // a match option: PCRE's to refuse
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.pattern);
    heap_hooks::scope heap;
    void *node = nullptr;
    lv::string p2(r.pattern), po(r.pattern);
    lv::cluster e2, eo;
    zorvat_handle h2 = kUntouched, ho = kUntouched;
    zorvat_create2(&h2, p2, r.flags, r.options, e2.get());
    zorvat_create_owned(&ho, po, r.flags, r.options, &node, eo.get());
    EXPECT_EQ(eo.status(), e2.status());
    EXPECT_EQ(eo.code(), e2.code());
    std::string expected = e2.source();
    if (expected.rfind("zorvat_create2", 0) == 0)
      expected.replace(0, std::string("zorvat_create2").size(), "zorvat_create_owned");
    EXPECT_EQ(eo.source(), expected);
    EXPECT_EQ(po.text(), r.pattern) << "the pattern reads the same afterwards";
    EXPECT_EQ(ho == 0, h2 == 0);
    EXPECT_EQ(ho == kUntouched, h2 == kUntouched);
    EXPECT_EQ(node == nullptr, e2.status() == 1) << "only a made handle is registered";
    if (e2.clean()) {
      lv::string s("id 12-345 abc");
      lv::int32s starts2, ends2, startso, endso;
      lv::cluster m2, mo;
      zorvat_exec2(h2, s, 0, 0, 0, starts2, ends2, m2.get());
      zorvat_exec2(ho, s, 0, 0, 0, startso, endso, mo.get());
      EXPECT_EQ(mo.code(), m2.code());
      EXPECT_EQ(startso.values(), starts2.values());
      EXPECT_EQ(endso.values(), ends2.values());
      zorvat_close(h2, m2.get());
    }
    EXPECT_EQ(zorvat_node_unreserve(&node), 0);
    EXPECT_EQ(heap.live(), 0);
  }
}

// The incoming-error rule of zorvat_create2: an error writes nothing, a
// warning stays; a refused pattern resize, the manager's code.
TEST(OwnedHandles, IncomingClusterAndRefusedResizeAsCreate2) {
  heap_hooks::scope heap;
  void *node = nullptr;
  lv::string pattern("a");
  {
    lv::cluster error(1, 7, "earlier");
    zorvat_handle handle = kUntouched;
    int64_t resizes = standin_resize_calls();
    zorvat_create_owned(&handle, pattern, 0, 0, &node, error.get());
    EXPECT_EQ(handle, kUntouched);
    EXPECT_EQ(error.status(), 1);
    EXPECT_EQ(error.code(), 7);
    EXPECT_EQ(error.source(), "earlier");
    EXPECT_EQ(node, nullptr);
    EXPECT_EQ(heap.allocations(), 0);
    EXPECT_EQ(standin_resize_calls(), resizes);
  }
  {
    lv::cluster error(0, 65303, "zorvat_exec: no match");
    zorvat_handle handle = 0;
    zorvat_create_owned(&handle, pattern, 0, 0, &node, error.get());
    EXPECT_EQ(error.code(), 65303);
    EXPECT_EQ(error.source(), "zorvat_exec: no match");
    EXPECT_EQ(exec_code(handle, "a"), 0);
  }
  {
    lv::cluster error;
    zorvat_handle handle = kUntouched;
    lv::string fresh("abc");
    standin_fail_resize(1, 17);
    zorvat_create_owned(&handle, fresh, 0, 0, &node, error.get());
    standin_fail_resize(0, 0);
    EXPECT_EQ(error.code(), 17);
    EXPECT_EQ(error.source(), "zorvat_create_owned");
    EXPECT_EQ(handle, kUntouched);
  }
  EXPECT_EQ(zorvat_node_unreserve(&node), 0);
  EXPECT_EQ(heap.live(), 0);
}

TEST(OwnedHandles, NullInstanceDataMakesAHandleNoNodeOwns) {
  heap_hooks::scope heap;
  zorvat_handle handle = create_owned(nullptr);
  EXPECT_EQ(exec_code(handle), 0);
  EXPECT_GT(heap.live(), 0);
  lv::cluster error;
  zorvat_close(handle, error.get());
  EXPECT_TRUE(error.clean());
  EXPECT_EQ(heap.live(), 0);
}

// Fail each allocation of a create in turn, on a node's first create (which
// makes its list) and on the create that finds the list full (which grows
// it): each run reports a documented code, leaves the node's earlier
// handles owned and open, and gives back everything. The last allocation
// is the node's list: code 2, the new handle closed again, output 0.
TEST(OwnedHandles, EveryAllocationOfACreateFailsCleanly) {
  const std::set<int32_t> documented = {2, -65300, -65316};
  for (int earlier : {0, 8}) {
    SCOPED_TRACE(earlier);
    int64_t clean_allocations = 0;
    for (int64_t k = 1;; k++) {
      SCOPED_TRACE(k);
      heap_hooks::scope heap;
      void *node = nullptr;
      std::vector<zorvat_handle> owned;
      for (int i = 0; i < earlier; i++) owned.push_back(create_owned(&node));
      const int64_t before = heap.allocations();
      heap.fail_at(k);
      lv::string pattern("(\\d+)-(\\d+)");
      lv::cluster error;
      zorvat_handle handle = kUntouched;
      zorvat_create_owned(&handle, pattern, 0, 0, &node, error.get());
      const bool fired = heap.allocations() - before >= k;
      heap.fail_at(0);
      if (!fired) {
        EXPECT_TRUE(error.clean()) << error.source();
        clean_allocations = heap.allocations() - before;
        owned.push_back(handle);
      } else {
        EXPECT_EQ(error.status(), 1);
        EXPECT_TRUE(documented.count(error.code())) << error.code() << " " << error.source();
        EXPECT_EQ(error.source().rfind("zorvat_create_owned", 0), 0u) << error.source();
        EXPECT_TRUE(handle == kUntouched || handle == 0) << "a failed create wrote " << handle;
      }
      for (zorvat_handle h : owned) EXPECT_EQ(exec_code(h), 0) << "an earlier handle stays open";
      EXPECT_EQ(zorvat_node_unreserve(&node), 0);
      for (zorvat_handle h : owned) EXPECT_EQ(exec_code(h), -65317);
      EXPECT_EQ(heap.live(), 0);
      if (!fired) break;
    }
    ASSERT_GT(clean_allocations, 0);
    // The list's own allocation, last of the call.
    heap_hooks::scope heap;
    void *node = nullptr;
    for (int i = 0; i < earlier; i++) create_owned(&node);
    heap.fail_at(clean_allocations);
    lv::string pattern("(\\d+)-(\\d+)");
    lv::cluster error;
    zorvat_handle handle = kUntouched;
    zorvat_create_owned(&handle, pattern, 0, 0, &node, error.get());
    EXPECT_EQ(error.code(), 2);
    EXPECT_EQ(error.source(), "zorvat_create_owned");
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(node == nullptr, earlier == 0);
    EXPECT_EQ(zorvat_node_unreserve(&node), 0);
    EXPECT_EQ(heap.live(), 0);
  }
}

// ---- the list's size ------------------------------------------------------------------------

// A node that creates and closes a handle on every call keeps one small
// list: past its first allocation a cycle allocates only what a plain
// create does. A node with many open handles grows its list to hold them.
TEST(OwnedHandles, TheListDropsClosedValuesBeforeItGrows) {
  slot_table::warm_up(1100);  // the table's segments are kept until unload
  auto cycle_allocations = [](bool owned_by_node, int keep_open, int cycles) {
    heap_hooks::scope heap;
    void *node = nullptr;
    void **slot = owned_by_node ? &node : nullptr;
    std::vector<zorvat_handle> open;
    for (int i = 0; i < keep_open; i++) open.push_back(create_owned(slot, "x", ZORVAT_NO_STUDY));
    int64_t before = heap.allocations();
    for (int i = 0; i < cycles; i++) {
      zorvat_handle h = create_owned(slot, "x", ZORVAT_NO_STUDY);
      lv::cluster e;
      zorvat_close(h, e.get());
      EXPECT_TRUE(e.clean());
    }
    int64_t used = heap.allocations() - before;
    for (zorvat_handle h : open) EXPECT_EQ(exec_code(h, "x"), 0);
    if (owned_by_node) {
      EXPECT_EQ(zorvat_node_unreserve(&node), 0);
    } else {
      lv::cluster e;
      for (zorvat_handle h : open) zorvat_close(h, e.get());
    }
    EXPECT_EQ(heap.live(), 0);
    return used;
  };
  for (int keep_open : {0, 3}) {
    SCOPED_TRACE(keep_open);
    // One more block at most: the list made on the first create.
    EXPECT_LE(cycle_allocations(true, keep_open, 1000),
              cycle_allocations(false, keep_open, 1000) + 1);
  }

  heap_hooks::scope heap;
  void *node = nullptr;
  std::vector<zorvat_handle> open;
  for (int i = 0; i < 100; i++) open.push_back(create_owned(&node, "x", ZORVAT_NO_STUDY));
  for (zorvat_handle h : open) EXPECT_EQ(exec_code(h, "x"), 0);
  EXPECT_EQ(zorvat_node_abort(&node), 0);
  for (zorvat_handle h : open) EXPECT_EQ(exec_code(h, "x"), -65317);
  EXPECT_EQ(heap.live(), 0);
}

// ---- callbacks while calls are in progress ---------------------------------------------
//
// A callout in the pattern holds a match half-way inside the library; a
// heap observer holds a create inside one of its allocations.

struct stage {
  std::mutex m;
  std::condition_variable cv;
  bool inside = false;
  bool release = false;
  void enter() {
    std::unique_lock<std::mutex> lock(m);
    inside = true;
    cv.notify_all();
    cv.wait(lock, [this] { return release; });
  }
  void wait_inside() {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [this] { return inside; });
  }
  void let_go() {
    {
      std::lock_guard<std::mutex> lock(m);
      release = true;
    }
    cv.notify_all();
  }
};
stage *g_match_stage = nullptr;

int holding_callout(pcre_callout_block *) {
  g_match_stage->enter();
  return 0;
}

TEST(OwnedHandles, AbortDuringAMatchFreesTheHandleWhenTheMatchEnds) {
  heap_hooks::scope heap;
  stage staged;
  g_match_stage = &staged;
  auto saved = pcre_callout;
  pcre_callout = holding_callout;
  void *node = nullptr;
  zorvat_handle handle = create_owned(&node, "(\\d+)(?C1)-(\\d+)", ZORVAT_KEEP_SUBJECT);
  zorvat_handle idle = create_owned(&node);
  lv::cluster match_error;
  std::vector<int32_t> starts_seen;
  lv::string subject_seen;
  std::thread matcher([&] {
    lv::string s("12-345");
    lv::int32s starts, ends;
    zorvat_exec(handle, s, 0, 0, starts, ends, match_error.get());
    starts_seen = starts.values();
  });
  staged.wait_inside();
  // The abort ends every handle of the node at once, then waits for the
  // match in progress before it frees that handle's record.
  std::atomic<bool> aborted{false};
  int32_t abort_result = -1;
  std::thread aborter([&] {
    abort_result = zorvat_node_abort(&node);
    aborted = true;
  });
  while (exec_code(idle) != -65317) std::this_thread::yield();  // the idle handle closes at once
  EXPECT_FALSE(aborted) << "the abort did not wait for the match in progress";
  EXPECT_GT(heap.live(), 0) << "freed while the match still used it";
  staged.let_go();
  matcher.join();
  aborter.join();
  EXPECT_EQ(abort_result, 0);
  EXPECT_EQ(node, nullptr);
  pcre_callout = saved;
  g_match_stage = nullptr;
  EXPECT_TRUE(match_error.clean()) << match_error.source();
  EXPECT_EQ(starts_seen, (std::vector<int32_t>{0, 0, 3}));
  EXPECT_EQ(heap.live(), 0) << "the match that ended freed the record";
  EXPECT_EQ(exec_code(handle, "12-345"), -65317);
  EXPECT_EQ(zorvat_node_unreserve(&node), 0);
}

// An abort that comes while the node's create is compiling closes what the
// node held and does not wait; the create then registers its handle in a
// new list, which the unreserve after the abort closes. One that comes
// while the create registers its handle (in the allocation of the node's
// list) waits for it and closes that handle too.
TEST(OwnedHandles, AbortDuringACreate) {
  // The allocations of a create that makes the node's list; its last is
  // the list.
  int64_t list_allocation = 0;
  {
    heap_hooks::scope heap;
    void *node = nullptr;
    create_owned(&node);
    list_allocation = heap.allocations();
    EXPECT_EQ(zorvat_node_unreserve(&node), 0);
  }
  for (bool in_registration : {false, true}) {
    SCOPED_TRACE(in_registration ? "while it registers" : "while it compiles");
    heap_hooks::scope heap;
    void *node = nullptr;
    zorvat_handle earlier = in_registration ? 0 : create_owned(&node);
    stage staged;
    const int64_t hold_at = heap.allocations() + (in_registration ? list_allocation : 1);
    heap.observe([&](int64_t n, void *) {
      if (n == hold_at) staged.enter();
    });
    zorvat_handle made = 0;
    lv::cluster create_error;
    std::thread creator([&] {
      lv::string p("(\\d+)-(\\d+)");
      zorvat_create_owned(&made, p, 0, 0, &node, create_error.get());
    });
    staged.wait_inside();
    std::atomic<bool> aborted{false};
    std::thread aborter([&] {
      EXPECT_EQ(zorvat_node_abort(&node), 0);
      aborted = true;
    });
    if (in_registration) {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      EXPECT_FALSE(aborted) << "the abort did not wait for the create's registration";
    } else {
      aborter.join();
      EXPECT_EQ(exec_code(earlier), -65317);
    }
    staged.let_go();
    creator.join();
    if (aborter.joinable()) aborter.join();
    heap.observe(nullptr);
    EXPECT_TRUE(aborted);
    EXPECT_TRUE(create_error.clean()) << create_error.source();
    if (in_registration) {
      EXPECT_EQ(node, nullptr);
      EXPECT_EQ(exec_code(made), -65317) << "the abort closed the handle it waited for";
    } else {
      EXPECT_NE(node, nullptr) << "the create registered its handle in a new list";
      EXPECT_EQ(exec_code(made), 0);
    }
    EXPECT_EQ(zorvat_node_unreserve(&node), 0);
    EXPECT_EQ(exec_code(made), -65317);
    EXPECT_EQ(heap.live(), 0);
  }
}

// ---- the guide's example -------------------------------------------------------------

std::string read_text(const char *path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(GuideExamples, OwnedHandlesCloseWhenTheVIStops) {
  const char *stated =
      "1. LabVIEW calls `zorvat_node_reserve` as the VI starts: the node holds\n"
      "   nothing yet, so nothing happens.\n"
      "2. `zorvat_create_owned`: pattern `(\\d+)-(\\d+)`, flags 0, options 0 → handle.\n"
      "3. `zorvat_exec2`: handle, subject `tel 12-345` → starts `[4, 4, 7]`, ends\n"
      "   `[10, 6, 10]`.\n"
      "4. The VI stops on an error (or is aborted) before any `zorvat_close`:\n"
      "   LabVIEW calls `zorvat_node_unreserve` (or `zorvat_node_abort`), which\n"
      "   closes the handle. A `zorvat_exec2` on it afterwards reports -65317.";
  EXPECT_NE(read_text(ZORVAT_GUIDE).find(stated), std::string::npos)
      << "the guide no longer says this";
  heap_hooks::scope heap;
  void *node = nullptr;
  EXPECT_EQ(zorvat_node_reserve(&node), 0);
  lv::string pattern("(\\d+)-(\\d+)"), subject("tel 12-345");
  lv::cluster error;
  zorvat_handle handle = 0;
  zorvat_create_owned(&handle, pattern, 0, 0, &node, error.get());
  lv::int32s starts, ends;
  zorvat_exec2(handle, subject, 0, 0, 0, starts, ends, error.get());
  EXPECT_TRUE(error.clean()) << error.source();
  EXPECT_EQ(starts.values(), (std::vector<int32_t>{4, 4, 7}));
  EXPECT_EQ(ends.values(), (std::vector<int32_t>{10, 6, 10}));
  EXPECT_EQ(zorvat_node_unreserve(&node), 0);
  lv::cluster after;
  zorvat_exec2(handle, subject, 0, 0, 0, starts, ends, after.get());
  EXPECT_EQ(after.code(), -65317);
  EXPECT_EQ(heap.live(), 0);
}

}  // namespace

// ---- many nodes on many threads ---------------------------------------------------------
//
// Workers run their own nodes through whole runs (reserve, creates, matches,
// some closes, unreserve or abort); pairs share a node, one thread creating
// into it while the other aborts it, as LabVIEW's abort comes from another
// thread while the node's call runs. Run under ThreadSanitizer too.
TEST(Stress, ManyNodesOnManyThreads) {
  // The table's segments are kept until unload. A node's list grows while its
  // aborter is not scheduled, so many handles may be open at once.
  slot_table::warm_up(65536);
  heap_hooks::scope heap;
  std::atomic<bool> stop{false};
  std::atomic<int64_t> runs{0}, aborts{0};

  auto worker = [&](uint32_t seed) {
    std::mt19937 rng(seed);
    void *nodes[3] = {nullptr, nullptr, nullptr};
    lv::string p("(\\d+)-(\\d+)"), s("id 12-345");
    lv::int32s starts, ends;
    while (!stop) {
      std::vector<std::pair<int, zorvat_handle>> made;
      for (void *&node : nodes) EXPECT_EQ(zorvat_node_reserve(&node), 0);
      for (int i = int(rng() % 20); i > 0; i--) {
        int which = int(rng() % 3);
        lv::cluster e;
        zorvat_handle h = 0;
        zorvat_create_owned(&h, p, ZORVAT_NO_STUDY, 0, &nodes[which], e.get());
        zorvat_exec(h, s, 0, 0, starts, ends, e.get());
        EXPECT_TRUE(e.clean()) << e.source();
        if (rng() % 3 == 0) {
          zorvat_close(h, e.get());
          EXPECT_TRUE(e.clean());
        }
        made.emplace_back(which, h);
      }
      for (void *&node : nodes)
        EXPECT_EQ((rng() % 2 ? zorvat_node_unreserve : zorvat_node_abort)(&node), 0);
      for (void *node : nodes) EXPECT_EQ(node, nullptr);
      for (auto &m : made) {
        lv::cluster e;
        zorvat_exec(m.second, s, 0, 0, starts, ends, e.get());
        EXPECT_EQ(e.code(), -65317);
      }
      runs++;
    }
  };

  struct shared_node {
    void *slot = nullptr;
    std::atomic<bool> creating{true};
  };
  auto creator = [&](shared_node *shared) {
    lv::string p("(\\d+)-(\\d+)"), s("id 12-345");
    lv::int32s starts, ends;
    for (int i = 0; !stop; i++) {
      lv::cluster e;
      zorvat_handle h = 0;
      zorvat_create_owned(&h, p, ZORVAT_NO_STUDY, 0, &shared->slot, e.get());
      EXPECT_TRUE(e.clean()) << e.source();
      // The aborter may have closed it already.
      zorvat_exec(h, s, 0, 0, starts, ends, e.get());
      EXPECT_TRUE(e.clean() || e.code() == -65317) << e.source();
      if (i % 5 == 0) {
        lv::cluster c;
        zorvat_close(h, c.get());
        EXPECT_TRUE(c.clean() || c.code() == -65317) << c.source();
      }
    }
    shared->creating = false;
  };
  auto aborter = [&](shared_node *shared) {
    while (shared->creating) {
      EXPECT_EQ(zorvat_node_abort(&shared->slot), 0);
      aborts++;
      std::this_thread::yield();
    }
  };

  shared_node shared[2];
  std::vector<std::thread> threads;
  for (uint32_t i = 0; i < 6; i++) threads.emplace_back(worker, i + 1);
  for (shared_node &n : shared) {
    threads.emplace_back(creator, &n);
    threads.emplace_back(aborter, &n);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  stop = true;
  for (auto &t : threads) t.join();
  for (shared_node &n : shared) EXPECT_EQ(zorvat_node_unreserve(&n.slot), 0);
  EXPECT_EQ(heap.live(), 0);
  EXPECT_GT(runs.load(), 0);
  EXPECT_GT(aborts.load(), 0);
  std::printf("owned stress: %lld runs, %lld aborts in 1 s\n", static_cast<long long>(runs.load()),
              static_cast<long long>(aborts.load()));
}
