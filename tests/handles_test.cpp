// Compiling patterns into handles and closing them, through the exported
// functions and the stand-in run-time.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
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

struct created {
  zorvat_handle handle = kUntouched;
  lv::cluster error;
};

void create(created &out, const std::string &pattern, int32_t options) {
  lv::string text(pattern);
  zorvat_create(&out.handle, text, options, out.error.get());
}

TEST(Compile, SucceedsAndCloses) {
  heap_hooks::scope heap;
  created c;
  create(c, "(a)(?<n>b)", 0);
  ASSERT_TRUE(c.error.clean()) << c.error.source();
  ASSERT_NE(c.handle, 0u);
  ASSERT_NE(c.handle, kUntouched);
  zorvat_close(c.handle, c.error.get());
  EXPECT_TRUE(c.error.clean());
  EXPECT_EQ(heap.live(), 0);
}

TEST(Compile, ReportsPcreMessageWithOffset) {
  struct row {
    bool two_words;
    const char *expected;
  };
  for (const row &r : {row{false, "zorvat_create: missing ) (offset 2)"},
                       row{true, "zorvat_create2: missing ) (offset 2)"}}) {
    heap_hooks::scope heap;
    lv::string pattern("a(");
    lv::cluster error;
    zorvat_handle handle = kUntouched;
    if (r.two_words)
      zorvat_create2(&handle, pattern, 0, 0, error.get());
    else
      zorvat_create(&handle, pattern, 0, error.get());
    EXPECT_EQ(error.status(), 1);
    EXPECT_EQ(error.code(), -65300);
    EXPECT_EQ(error.source(), r.expected);
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(heap.live(), 0);
  }
}

TEST(Compile, ErrorOnEntryWritesNothing) {
  heap_hooks::scope heap;
  int64_t resizes = standin_resize_calls();
  lv::string pattern("a");
  lv::cluster error(1, 7, "earlier");
  zorvat_handle handle = kUntouched;
  zorvat_create(&handle, pattern, 0, error.get());
  zorvat_create2(&handle, pattern, 0, 0, error.get());
  EXPECT_EQ(handle, kUntouched);
  EXPECT_EQ(error.code(), 7);
  EXPECT_EQ(error.source(), "earlier");
  EXPECT_EQ(heap.allocations(), 0);
  EXPECT_EQ(standin_resize_calls(), resizes);
}

TEST(Compile, IncomingWarningStaysOnSuccess) {
  lv::cluster error(0, 65303, "zorvat_exec: no match");
  lv::string pattern("a");
  zorvat_handle handle = 0;
  zorvat_create(&handle, pattern, 0, error.get());
  EXPECT_EQ(error.status(), 0);
  EXPECT_EQ(error.code(), 65303);
  EXPECT_EQ(error.source(), "zorvat_exec: no match");
  zorvat_close(handle, error.get());
  EXPECT_EQ(error.code(), 65303);
}

TEST(Compile, PatternStringReadsTheSameAfterward) {
  lv::string pattern("ab+c");
  lv::cluster error;
  zorvat_handle handle = 0;
  zorvat_create(&handle, pattern, 0, error.get());
  EXPECT_EQ(pattern.count(), 4);
  EXPECT_EQ(pattern.text(), "ab+c");
  zorvat_close(handle, error.get());
  EXPECT_TRUE(error.clean());
}

TEST(Compile, EmbeddedZeroEndsThePattern) {
  // "a(" alone would not compile: the zero byte hides the parenthesis.
  created c;
  create(c, std::string("a\0(", 3), 0);
  EXPECT_TRUE(c.error.clean()) << c.error.source();
  zorvat_close(c.handle, c.error.get());
}

TEST(Compile, NullPatternIsTheEmptyPattern) {
  heap_hooks::scope heap;
  lv::cluster error;
  int64_t handles = standin_live_handles();
  zorvat_handle handle = 0;
  zorvat_create(&handle, nullptr, 0, error.get());
  EXPECT_TRUE(error.clean()) << error.source();
  EXPECT_NE(handle, 0u);
  // No LabVIEW handle was made on the caller's behalf and lost.
  EXPECT_EQ(standin_live_handles(), handles);
  zorvat_close(handle, error.get());
  EXPECT_EQ(heap.live(), 0);
}

TEST(Compile, OptionBitsReachPcre) {
  // PCRE_CASELESS through the one-word and the two-word form; bit 29 of the
  // two-word options is PCRE_UCP and must reach PCRE (UCP with UTF8 is valid).
  created c;
  create(c, "(?<n>x)", PCRE_CASELESS);
  EXPECT_TRUE(c.error.clean());
  zorvat_close(c.handle, c.error.get());
  lv::string pattern("\\w");
  zorvat_handle handle = 0;
  lv::cluster error;
  zorvat_create2(&handle, pattern, 0, PCRE_UCP | PCRE_UTF8, error.get());
  EXPECT_TRUE(error.clean()) << error.source();
  zorvat_close(handle, error.get());
  // An unknown compile option is PCRE's to refuse.
  zorvat_create2(&handle, pattern, 0, 0x00000400 /* PCRE_NOTEMPTY, exec only */, error.get());
  EXPECT_EQ(error.code(), -65300);
  EXPECT_EQ(handle, 0u);
}

// zorvat_create's one word holds the library flags in bits 28-31, as the
// header documents them: each flag does what it does through the two-word
// form, and bit 31 is none of them.
TEST(Compile, TheOneWordFormsTopBitsAreTheFlags) {
  struct row {
    uint32_t top;  // bits 28-31 of the word
    bool kept, no_study, warns;
  };
  const row rows[] = {
      {0x00000000u, false, false, false}, {0x10000000u, true, false, false},
      {0x20000000u, false, true, false},  {0x40000000u, false, false, true},
      {0x80000000u, false, false, false}, {0x70000000u, true, true, true},
      {0xF0000000u, true, true, true},
  };
  // Study data for "abc" (its first character) is one more allocation.
  auto allocations_of = [](int32_t word) {
    heap_hooks::scope heap;
    created c;
    create(c, "abc", word);
    EXPECT_TRUE(c.error.clean()) << c.error.source();
    int64_t n = heap.allocations();
    zorvat_close(c.handle, c.error.get());
    return n;
  };
  const int64_t studied = allocations_of(0);
  for (const row &r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << r.top);
    int32_t word = static_cast<int32_t>(r.top | PCRE_CASELESS);
    EXPECT_EQ(allocations_of(word) < studied, r.no_study);
    created c;
    create(c, "B", word);
    ASSERT_TRUE(c.error.clean()) << c.error.source();
    lv::string subject("abc"), none("xyz"), text;
    lv::int32s starts, ends;
    lv::cluster matched, kept;
    zorvat_exec2(c.handle, subject, 0, 0, 0, starts, ends, matched.get());
    EXPECT_TRUE(matched.clean()) << "PCRE_CASELESS below the flags: " << matched.source();
    zorvat_get_substring_by_index(c.handle, 0, text, kept.get());
    if (r.kept) {
      EXPECT_TRUE(kept.clean()) << kept.source();
      EXPECT_EQ(text.text(), "b");
    } else {
      EXPECT_EQ(kept.code(), -65318) << kept.source();
    }
    // Retrieval after no match: an error, or with the flag a warning.
    lv::cluster missed, after;
    zorvat_exec2(c.handle, none, 0, 0, 0, starts, ends, missed.get());
    EXPECT_EQ(missed.code(), 65303);
    zorvat_get_substring_from_subject(c.handle, none, 0, text, after.get());
    EXPECT_EQ(after.status(), r.warns ? 0 : 1);
    EXPECT_EQ(after.code(), r.warns ? 65303 : -65303);
    zorvat_close(c.handle, c.error.get());
  }
}

// Every path of a compile, reached by failing the k-th allocation (the
// library's and PCRE's share one heap) or refusing the pattern's resize.
TEST(Compile, EveryFailurePathReportsAndLeaksNothing) {
  const std::string pattern = "(a+)b";
  auto count_allocations = [&](auto &&body) {
    heap_hooks::scope heap;
    body();
    return heap.allocations();
  };
  int64_t compile_allocs = count_allocations([&] {
    const char *message;
    int offset;
    pcre *code = pcre_compile(pattern.c_str(), 0, &message, &offset, nullptr);
    pcre_free(code);
  });
  const char *message;
  int offset;
  pcre *code = pcre_compile(pattern.c_str(), 0, &message, &offset, nullptr);
  int64_t study_allocs = count_allocations([&] { pcre_free_study(pcre_study(code, 0, &message)); });
  pcre_free(code);
  ASSERT_GE(compile_allocs, 1);
  ASSERT_GE(study_allocs, 1);

  struct row {
    int64_t fail_at;
    int32_t code;
    const char *source_prefix;
    bool handle_zeroed;
  };
  // The registry allocates only for a create that needs a new segment of
  // its table of slots: that row first creates handles, kept open, until a
  // create reaches one. (A Windows 32-bit test program has its table whole
  // from the start: there the row ends at the 65,537th handle open at once,
  // which fails as a failed segment does.)
  const int64_t record = 1, compile = 2, study = compile + compile_allocs,
                ovector = study + study_allocs, segment = ovector + 1;
  const row rows[] = {
      {record, 2, "zorvat_create", false},
      {compile, -65300, "zorvat_create: failed to get memory", true},
      {study, -65316, "zorvat_create: failed to get memory", true},
      {ovector, 2, "zorvat_create", false},
      {segment, 2, "zorvat_create", true},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.fail_at);
    heap_hooks::scope heap;
    std::vector<zorvat_handle> held;
    auto attempt = std::make_unique<created>();
    for (;;) {
      heap.fail_at(r.fail_at);
      create(*attempt, pattern, 0);
      heap.fail_at(0);
      if (r.fail_at != segment || attempt->error.status() == 1 || held.size() >= (1u << 20)) break;
      held.push_back(attempt->handle);
      attempt = std::make_unique<created>();
    }
    created &c = *attempt;
    for (zorvat_handle h : held) {
      lv::cluster e;
      zorvat_close(h, e.get());
    }
    EXPECT_EQ(c.error.status(), 1);
    EXPECT_EQ(c.error.code(), r.code);
    EXPECT_EQ(c.error.source().rfind(r.source_prefix, 0), 0u) << c.error.source();
    EXPECT_EQ(c.handle, r.handle_zeroed ? 0u : kUntouched);
    EXPECT_EQ(heap.live(), 0);
  }
}

TEST(Compile, RefusedPatternResizePassesTheManagerCode) {
  heap_hooks::scope heap;
  lv::string pattern("abc");
  created c;
  standin_fail_resize(1, 17);
  zorvat_create(&c.handle, pattern, 0, c.error.get());
  EXPECT_EQ(c.error.status(), 1);
  EXPECT_EQ(c.error.code(), 17);
  EXPECT_EQ(c.error.source(), "zorvat_create");
  EXPECT_EQ(c.handle, kUntouched);
  EXPECT_EQ(heap.live(), 0);
}

TEST(Compile, DetailBufferMissingLeavesTheShortForm) {
  // An invalid pattern allocates the record, then the detail buffer: PCRE's
  // pre-pass rejects "a(" before allocating anything itself.
  heap_hooks::scope heap;
  heap.fail_at(2);
  created c;
  create(c, "a(", 0);
  EXPECT_EQ(c.error.code(), -65300);
  EXPECT_EQ(c.error.source(), "zorvat_create: missing )");
  EXPECT_EQ(c.handle, 0u);
  EXPECT_EQ(heap.live(), 0);
}

TEST(Compile, CorruptedPatternFailsTheInformationQuery) {
  // Allocation 2 is the compiled pattern, 3 the study data. Spoiling the
  // pattern's magic number between the two makes pcre_fullinfo refuse it.
  heap_hooks::scope heap;
  void *compiled = nullptr;
  heap.observe([&](int64_t n, void *block) {
    if (n == 2) compiled = block;
    if (n == 3 && compiled != nullptr) *static_cast<uint32_t *>(compiled) = 0;
  });
  created c;
  create(c, "(a+)b", 0);
  EXPECT_EQ(c.error.status(), 1);
  EXPECT_EQ(c.error.code(), -65304);
  EXPECT_EQ(c.error.source(), "zorvat_create: the magic number was not found");
  EXPECT_EQ(c.handle, 0u);
  EXPECT_EQ(heap.live(), 0);
}

TEST(Close, RejectsWhatIsNotALiveHandle) {
  created c;
  create(c, "a", 0);
  zorvat_handle closed = c.handle;
  zorvat_close(closed, c.error.get());
  ASSERT_TRUE(c.error.clean());
  int on_stack = 0;
  const zorvat_handle bogus[] = {0,
                                 1,
                                 closed,
                                 reinterpret_cast<zorvat_handle>(&on_stack),
                                 ~zorvat_handle(0),
                                 reinterpret_cast<zorvat_handle>(&bogus)};
  for (zorvat_handle h : bogus) {
    lv::cluster error;
    zorvat_close(h, error.get());
    EXPECT_EQ(error.status(), 1);
    EXPECT_EQ(error.code(), -65317);
    EXPECT_EQ(error.source(), "zorvat_close");
  }
}

TEST(Close, ReleasesEvenWithAnErrorInTheCluster) {
  heap_hooks::scope heap;
  created c;
  create(c, "a(b)", 0);
  lv::cluster error(1, 99, "earlier");
  zorvat_close(c.handle, error.get());
  EXPECT_EQ(heap.live(), 0);
  EXPECT_EQ(error.code(), 99);
  EXPECT_EQ(error.source(), "earlier");
  // Released, so a second close reports it; the error stays the first one.
  zorvat_close(c.handle, error.get());
  EXPECT_EQ(error.code(), 99);
}

// ---- closed values stay closed ------------------------------------------------------
//
// A closed handle's memory is freed and soon given to the next handle; its
// value must still be no handle at all.

struct stale_use {
  const char *name;
  std::function<void(zorvat_handle, ErrorCluster *)> call;
};

const std::vector<stale_use> &stale_uses() {
  static const std::vector<stale_use> uses = {
      {"zorvat_exec",
       [](zorvat_handle h, ErrorCluster *e) {
         lv::string s("xbbb");
         lv::int32s starts, ends;
         zorvat_exec(h, s, 0, 0, starts, ends, e);
       }},
      {"zorvat_dfa_exec",
       [](zorvat_handle h, ErrorCluster *e) {
         lv::string s("xbbb");
         lv::int32s starts, ends;
         zorvat_dfa_exec(h, s, 0, 0, 0, 0, starts, ends, e);
       }},
      {"zorvat_get_substring_by_index",
       [](zorvat_handle h, ErrorCluster *e) {
         lv::string out;
         zorvat_get_substring_by_index(h, 1, out, e);
       }},
      {"zorvat_close", [](zorvat_handle h, ErrorCluster *e) { zorvat_close(h, e); }},
  };
  return uses;
}

TEST(ClosedValue, StaysClosedAfterAnotherHandleIsCreated) {
  for (const stale_use &use : stale_uses()) {
    SCOPED_TRACE(use.name);
    heap_hooks::scope heap;
    lv::cluster error;
    lv::string a_pattern("a+"), b_pattern("(?<n>b+)"), subject("xbbb"), name("n"), out;
    lv::int32s starts, ends;
    zorvat_handle a = 0, b = 0;
    zorvat_create(&a, a_pattern, 0, error.get());
    zorvat_close(a, error.get());
    // Created at once, b is the likeliest to get what a left behind.
    zorvat_create(&b, b_pattern, 0, error.get());
    zorvat_exec(b, subject, 0, 0, starts, ends, error.get());
    ASSERT_TRUE(error.clean()) << error.source();
    EXPECT_NE(a, b);

    lv::cluster stale;
    use.call(a, stale.get());
    EXPECT_EQ(stale.status(), 1);
    EXPECT_EQ(stale.code(), -65317);
    EXPECT_EQ(stale.source(), use.name);

    // b kept its match state and is still open.
    zorvat_get_named_substring(b, name, out, error.get());
    EXPECT_EQ(out.text(), "bbb");
    zorvat_exec(b, subject, 1, 0, starts, ends, error.get());
    EXPECT_EQ(starts.values(), (std::vector<int32_t>{1, 1}));
    zorvat_close(b, error.get());
    EXPECT_TRUE(error.clean()) << error.source();
    EXPECT_EQ(heap.live(), 0);
    lv::cluster again;
    zorvat_close(b, again.get());
    EXPECT_EQ(again.code(), -65317);
  }
}

TEST(ClosedValue, NoValueIsHandedOutTwice) {
  slot_table::warm_up(5000);  // the table's segments are kept until unload
  heap_hooks::scope heap;
  lv::string pattern("c");
  lv::cluster error;
  std::set<zorvat_handle> seen;
  std::vector<zorvat_handle> open;
  // Some stay open a while, so closes and creates interleave.
  for (int i = 0; i < 5000; i++) {
    zorvat_handle h = 0;
    zorvat_create2(&h, pattern, ZORVAT_NO_STUDY, 0, error.get());
    ASSERT_TRUE(error.clean()) << error.source();
    EXPECT_TRUE(seen.insert(h).second) << "handed out twice: " << std::hex << h;
    open.push_back(h);
    if (i % 3 != 0) {
      zorvat_close(open.front(), error.get());
      open.erase(open.begin());
    }
  }
  for (zorvat_handle h : open) zorvat_close(h, error.get());
  EXPECT_TRUE(error.clean()) << error.source();
  EXPECT_EQ(heap.live(), 0);
}

TEST(Registry, ManyHandlesInAnyOrder) {
  slot_table::warm_up(3000);  // the table's segments are kept until unload
  heap_hooks::scope heap;
  std::vector<zorvat_handle> handles(3000);
  lv::string pattern("x(y)");
  lv::cluster error;
  for (auto &h : handles) zorvat_create2(&h, pattern, ZORVAT_NO_STUDY, 0, error.get());
  ASSERT_TRUE(error.clean());
  std::mt19937 rng(7);
  std::shuffle(handles.begin(), handles.end(), rng);
  for (size_t i = 0; i < handles.size(); i += 2) zorvat_close(handles[i], error.get());
  ASSERT_TRUE(error.clean());
  // Closed ones are rejected, open ones still live.
  for (size_t i = 0; i < handles.size(); i++) {
    lv::cluster e;
    zorvat_close(handles[i], e.get());
    EXPECT_EQ(e.code(), i % 2 == 0 ? -65317 : 0) << i;
  }
  EXPECT_EQ(heap.live(), 0);
}

// ---- calls that overlap on one handle ----------------------------------------------
//
// A callout in the pattern stops a match half-way, inside the library, while
// another thread acts on the same handle.

struct callout_stage {
  std::mutex m;
  std::condition_variable cv;
  int inside = 0;   // matches currently in a callout
  int entered = 0;  // callouts seen so far
  bool overlapped = false;
  bool release = false;
  bool hold = false;  // wait for release however long it takes
};
callout_stage *g_stage = nullptr;

int staged_callout(pcre_callout_block *) {
  std::unique_lock<std::mutex> lock(g_stage->m);
  if (g_stage->inside > 0) g_stage->overlapped = true;
  g_stage->inside++;
  g_stage->entered++;
  g_stage->cv.notify_all();
  if (g_stage->hold)
    g_stage->cv.wait(lock, [] { return g_stage->release; });
  else
    g_stage->cv.wait_for(lock, std::chrono::milliseconds(100), [] { return g_stage->release; });
  g_stage->inside--;
  return 0;
}

class OverlappingCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    g_stage = &stage;
    saved = pcre_callout;
    pcre_callout = staged_callout;
  }
  void TearDown() override {
    pcre_callout = saved;
    g_stage = nullptr;
  }
  void wait_until(const std::function<bool()> &done) {
    std::unique_lock<std::mutex> lock(stage.m);
    stage.cv.wait(lock, done);
  }
  callout_stage stage;
  int (*saved)(pcre_callout_block *) = nullptr;
};

TEST_F(OverlappingCalls, CallsOnOneHandleTakeTurns) {
  heap_hooks::scope heap;
  zorvat_handle handle = 0;
  lv::string pattern("(\\d+)(?C1)-(\\d+)");
  lv::cluster error;
  zorvat_create2(&handle, pattern, ZORVAT_KEEP_SUBJECT, 0, error.get());
  ASSERT_TRUE(error.clean());
  // Each thread's subject has its own length, so a kept copy or an ovector
  // that the other thread reallocated mid-call would show in its results.
  auto run = [&](const std::string &subject, std::vector<int32_t> *starts_out) {
    lv::string s(subject);
    lv::int32s starts, ends;
    lv::cluster e;
    zorvat_exec(handle, s, 0, 0, starts, ends, e.get());
    EXPECT_TRUE(e.clean()) << e.source();
    *starts_out = starts.values();
  };
  std::vector<int32_t> a, b;
  std::thread first(run, "12-345", &a);
  wait_until([&] { return stage.entered == 1; });
  std::thread second(run, "x 7-8 y", &b);
  first.join();
  second.join();
  EXPECT_FALSE(stage.overlapped) << "two matches ran inside one handle at once";
  EXPECT_EQ(a, (std::vector<int32_t>{0, 0, 3}));
  EXPECT_EQ(b, (std::vector<int32_t>{2, 2, 4}));
  zorvat_close(handle, error.get());
  EXPECT_EQ(heap.live(), 0);
}

TEST_F(OverlappingCalls, CloseDuringAMatchFreesAfterItEnds) {
  heap_hooks::scope heap;
  zorvat_handle handle = 0;
  lv::string pattern("(\\d+)(?C1)-(\\d+)");
  lv::cluster error;
  zorvat_create2(&handle, pattern, ZORVAT_KEEP_SUBJECT, 0, error.get());
  stage.hold = true;
  std::vector<int32_t> starts_seen;
  lv::cluster match_error;
  std::thread matcher([&] {
    lv::string s("12-345");
    lv::int32s starts, ends;
    zorvat_exec(handle, s, 0, 0, starts, ends, match_error.get());
    starts_seen = starts.values();
  });
  wait_until([&] { return stage.entered == 1; });
  // The close waits for the match inside: it ends the handle at once (a
  // call that comes now is refused) and frees the record when the match
  // has ended.
  lv::cluster closing;
  std::atomic<bool> closed{false};
  std::thread closer([&] {
    zorvat_close(handle, closing.get());
    closed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the close is waiting by now
  EXPECT_FALSE(closed) << "the close did not wait for the match in progress";
  EXPECT_GT(heap.live(), 0) << "freed while the match still used it";
  {
    std::lock_guard<std::mutex> lock(stage.m);
    stage.release = true;
  }
  stage.cv.notify_all();
  matcher.join();
  closer.join();
  EXPECT_TRUE(closing.clean());
  EXPECT_TRUE(match_error.clean()) << match_error.source();
  EXPECT_EQ(starts_seen, (std::vector<int32_t>{0, 0, 3}));
  EXPECT_EQ(heap.live(), 0) << "the close freed the record once the match had ended";
  lv::cluster again;
  zorvat_close(handle, again.get());
  EXPECT_EQ(again.code(), -65317);
}

}  // namespace

// ---- many threads at once -------------------------------------------------------
//
// Owners create, match, retrieve and close their own handles; sharers match
// one handle together; strangers pass stale and made-up values; a burster
// creates and closes in bursts. Run under ThreadSanitizer too.
TEST(Stress, ThreadsOnOwnSharedStaleAndMadeUpHandles) {
  slot_table::warm_up(4096);  // the table's segments are kept until unload
  heap_hooks::scope heap;
  std::atomic<bool> stop{false};
  std::atomic<int64_t> operations{0};
  std::mutex stale_mutex;
  std::vector<zorvat_handle> stale;

  zorvat_handle shared = 0;
  {
    lv::string p("(?<a>\\d+)-(\\d+)");
    lv::cluster e;
    zorvat_create2(&shared, p, ZORVAT_KEEP_SUBJECT, 0, e.get());
    ASSERT_TRUE(e.clean());
  }

  auto owner = [&] {
    lv::string p("(?<n>[a-z]+)(\\d*)"), s("xx abc123 yy"), name("n");
    lv::int32s starts, ends;
    lv::string out;
    while (!stop) {
      lv::cluster e;
      zorvat_handle h = 0;
      zorvat_create(&h, p, 0, e.get());
      zorvat_exec(h, s, 3, 0, starts, ends, e.get());
      zorvat_get_named_substring(h, name, out, e.get());
      EXPECT_TRUE(e.clean()) << e.source();
      EXPECT_EQ(out.text(), "abc");
      zorvat_close(h, e.get());
      {
        std::lock_guard<std::mutex> lock(stale_mutex);
        stale.push_back(h);
      }
      operations += 4;
    }
  };
  auto sharer = [&](std::string subject, int32_t first_start) {
    lv::string s(subject);
    lv::int32s starts, ends;
    lv::string out;
    while (!stop) {
      lv::cluster e;
      zorvat_exec2(shared, s, 0, 0, 0, starts, ends, e.get());
      EXPECT_TRUE(e.clean()) << e.source();
      EXPECT_EQ(starts.values().at(0), first_start);
      zorvat_exec_substring2(shared, s, 0, 0, 0, 2, out, e.get());
      EXPECT_EQ(out.text(), "345");
      operations += 2;
    }
  };
  auto stranger = [&](uint32_t seed) {
    std::mt19937 rng(seed);
    lv::string s("1-2");
    lv::int32s starts, ends;
    while (!stop) {
      zorvat_handle h;
      {
        std::lock_guard<std::mutex> lock(stale_mutex);
        // Made up: far above any value a test run reaches.
        h = stale.empty() || rng() % 2 ? ~zorvat_handle(0) - zorvat_handle(rng() % 0x100000)
                                       : stale[rng() % stale.size()];
      }
      lv::cluster e;
      zorvat_exec(h, s, 0, 0, starts, ends, e.get());
      EXPECT_EQ(e.code(), -65317) << std::hex << h;
      operations++;
    }
  };
  auto burster = [&] {
    lv::string p("b+");
    std::vector<zorvat_handle> burst(64);
    while (!stop) {
      lv::cluster e;
      for (auto &h : burst) zorvat_create2(&h, p, ZORVAT_NO_STUDY, 0, e.get());
      for (auto &h : burst) zorvat_close(h, e.get());
      EXPECT_TRUE(e.clean());
      operations += 128;
    }
  };

  std::vector<std::thread> threads;
  for (int i = 0; i < 4; i++) threads.emplace_back(owner);
  threads.emplace_back(sharer, "12-345", 0);
  threads.emplace_back(sharer, "id 12-345", 3);
  threads.emplace_back(sharer, "  9-345 x", 2);
  threads.emplace_back(stranger, 1u);
  threads.emplace_back(stranger, 2u);
  threads.emplace_back(burster);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  stop = true;
  for (auto &t : threads) t.join();

  lv::cluster e;
  zorvat_close(shared, e.get());
  EXPECT_TRUE(e.clean());
  EXPECT_EQ(heap.live(), 0);
  std::printf("stress: %lld operations in 1.5 s\n", static_cast<long long>(operations.load()));
}

// Makers create, match and close handles in a loop while checkers keep
// passing the values closed so far, to a match and to a close: each must be
// refused, and none may reach a maker's handle, which then would fail or be
// closed under it. Bounded in count, with a time limit as a safety net.
TEST(Stress, ClosedValuesStayClosedWhileOthersCreate) {
  slot_table::warm_up(64);  // the table's segments are kept until unload
  heap_hooks::scope heap;
  constexpr int kMakers = 4, kCheckers = 3, kRounds = 1500;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::atomic<int> makers_left{kMakers};
  std::mutex closed_mutex;
  std::vector<zorvat_handle> closed;
  std::vector<std::vector<zorvat_handle>> made(kMakers);
  std::atomic<int64_t> refused{0};

  auto maker = [&](std::vector<zorvat_handle> *mine) {
    lv::string p("(?<n>[a-z]+)(\\d*)"), s("xx abc123 yy"), name("n");
    lv::int32s starts, ends;
    lv::string out;
    // Past the rounds until the checkers have had their turn: on a loaded
    // machine (wine's threads on few processors) the makers could finish
    // before a checker was scheduled at all.
    for (int i = 0; (i < kRounds || refused.load() < kCheckers * 100) &&
                    std::chrono::steady_clock::now() < deadline;
         i++) {
      lv::cluster e;
      zorvat_handle h = 0;
      zorvat_create(&h, p, 0, e.get());
      zorvat_exec(h, s, 3, 0, starts, ends, e.get());
      zorvat_get_named_substring(h, name, out, e.get());
      zorvat_close(h, e.get());
      EXPECT_TRUE(e.clean()) << e.source();
      EXPECT_EQ(out.text(), "abc");
      mine->push_back(h);
      std::lock_guard<std::mutex> lock(closed_mutex);
      closed.push_back(h);
    }
    makers_left--;
  };
  auto checker = [&](uint32_t seed) {
    std::mt19937 rng(seed);
    lv::string s("xx abc123 yy");
    lv::int32s starts, ends;
    while (makers_left > 0 && std::chrono::steady_clock::now() < deadline) {
      zorvat_handle h = 0;
      {
        std::lock_guard<std::mutex> lock(closed_mutex);
        if (!closed.empty()) h = closed[rng() % closed.size()];
      }
      if (h == 0) {
        std::this_thread::yield();
        continue;
      }
      lv::cluster e;
      if (rng() % 4 == 0)
        zorvat_close(h, e.get());
      else
        zorvat_exec(h, s, 0, 0, starts, ends, e.get());
      EXPECT_EQ(e.code(), -65317) << std::hex << h;
      refused++;
    }
  };

  std::vector<std::thread> threads;
  for (auto &mine : made) threads.emplace_back(maker, &mine);
  for (int i = 0; i < kCheckers; i++) threads.emplace_back(checker, uint32_t(i + 1));
  for (auto &t : threads) t.join();

  std::set<zorvat_handle> distinct;
  size_t total = 0;
  for (const auto &mine : made) {
    distinct.insert(mine.begin(), mine.end());
    total += mine.size();
  }
  EXPECT_EQ(distinct.size(), total) << "a value was handed out twice";
  EXPECT_GT(refused.load(), 0);
  EXPECT_EQ(heap.live(), 0);
}

// Threads share a few cells, each holding a handle and the number its
// pattern matches: they call through a cell's handle, close it and create
// the next one into the cell, all at once, so that calls meet closes and
// creates on the same slots and on slots just reused. A call either reaches
// the cell's own pattern (a match of exactly its number) or is refused; a
// call that reached another handle's record would not match.
TEST(Stress, CallsClosesAndCreatesOnSharedCells) {
  slot_table::warm_up(64);  // the table's segments are kept until unload
  heap_hooks::scope heap;
  constexpr int kCells = 4, kThreads = 8, kRounds = 4000;
  struct cell {
    std::mutex m;
    zorvat_handle handle = 0;
    int number = 0;
  };
  cell cells[kCells];
  std::atomic<int> next_number{1};
  auto make = [&](int number) {
    lv::string p("^(?<n>" + std::to_string(number) + ")$");
    lv::cluster e;
    zorvat_handle h = 0;
    zorvat_create2(&h, p, ZORVAT_KEEP_SUBJECT, 0, e.get());
    EXPECT_TRUE(e.clean()) << e.source();
    return h;
  };
  for (cell &c : cells) {
    c.number = next_number++;
    c.handle = make(c.number);
  }
  std::atomic<int64_t> matched{0}, refused{0};
  auto worker = [&](uint32_t seed) {
    std::mt19937 rng(seed);
    lv::int32s starts, ends;
    lv::string out, name("n");
    for (int i = 0; i < kRounds; i++) {
      cell &c = cells[rng() % kCells];
      zorvat_handle h;
      int number;
      {
        std::lock_guard<std::mutex> lock(c.m);
        h = c.handle;
        number = c.number;
      }
      std::string text = std::to_string(number);
      lv::cluster e;
      if (rng() % 8 == 0) {
        zorvat_close(h, e.get());
        EXPECT_TRUE(e.clean() || e.code() == -65317) << e.source();
        if (e.clean()) {
          int fresh = next_number++;
          zorvat_handle made = make(fresh);
          std::lock_guard<std::mutex> lock(c.m);
          c.handle = made;
          c.number = fresh;
        }
        continue;
      }
      lv::string s(text);
      zorvat_exec(h, s, 0, 0, starts, ends, e.get());
      if (e.code() == -65317) {
        refused++;
        continue;
      }
      EXPECT_TRUE(e.clean()) << e.source() << " on " << std::hex << h;
      EXPECT_EQ(ends.values().at(0), int32_t(text.size()));
      zorvat_get_named_substring(h, name, out, e.get());
      EXPECT_TRUE(e.clean() || e.code() == -65317) << e.source();
      if (e.clean()) {
        EXPECT_EQ(out.text(), text);
      }
      matched++;
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) threads.emplace_back(worker, uint32_t(t + 1));
  for (auto &t : threads) t.join();
  for (cell &c : cells) {
    lv::cluster e;
    zorvat_close(c.handle, e.get());
    EXPECT_TRUE(e.clean()) << e.source();
  }
  EXPECT_GT(matched.load(), 0);
  EXPECT_EQ(heap.live(), 0);
  std::printf("cells: %lld matched, %lld refused\n", static_cast<long long>(matched.load()),
              static_cast<long long>(refused.load()));
}
