// Each case runs the library's exported function and the same work done with
// direct PCRE calls, on the same compiled pattern and subject, side by side
// in one process; the table at the end gives their ratio. Absolute times on a
// shared machine mean little, ratios do.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/pcre.h"
#include "handles/turn.h"
#include "lv.h"
#include "lvrt_standin.h"
#include "platform/platform.h"
#include "zorvat.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define ZORVAT_CALLGRIND 1
#endif
#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// ---- a counting allocator in PCRE's (and so the library's) heap ----------------

std::atomic<int64_t> g_allocations{0};
void *counting_malloc(size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n);
}

// ---- LabVIEW values --------------------------------------------------------------

// The tests' (tests/support/lv.h). Both sides of a case write into bare
// handles, as LabVIEW code would.
using lv::new_handle;

const char *kPlainPattern = "(\\d+)-(\\d+)";

std::string subject_of(size_t length) {
  // The match sits at the end, so every size scans its whole subject.
  std::string tail = " 12-345";
  std::string s(length > tail.size() ? length - tail.size() : 0, 'x');
  for (size_t i = 0; i < s.size(); i += 7) s[i] = ' ';
  return s + tail;
}

struct compiled {
  pcre *code = nullptr;
  pcre_extra *extra = nullptr;
  zorvat_handle handle = 0;
  explicit compiled(const char *pattern, int32_t flags = 0) {
    const char *message;
    int offset;
    code = pcre_compile(pattern, 0, &message, &offset, nullptr);
    extra = pcre_study(code, 0, &message);
    StringHandle text = new_handle<StringHandle>(1, pattern, int32_t(std::strlen(pattern)));
    lv::cluster e;
    zorvat_create2(&handle, text, flags, 0, e.get());
    standin_free_handle(text);
  }
  ~compiled() {
    lv::cluster e;
    zorvat_close(handle, e.get());
    pcre_free_study(extra);
    pcre_free(code);
  }
};

// ---- the cases ----------------------------------------------------------------------

enum class form { offsets, substring, split, dfa };

// The outputs of every matching form, as LabVIEW hands them in.
struct match_outputs {
  Int32ArrayHandle starts = new_handle<Int32ArrayHandle>(4, nullptr, 0);
  Int32ArrayHandle ends = new_handle<Int32ArrayHandle>(4, nullptr, 0);
  StringHandle substring = new_handle<StringHandle>(1, nullptr, 0);
  ByteArrayHandle before = new_handle<ByteArrayHandle>(1, nullptr, 0);
  ByteArrayHandle capture = new_handle<ByteArrayHandle>(1, nullptr, 0);
  ByteArrayHandle after = new_handle<ByteArrayHandle>(1, nullptr, 0);
  ~match_outputs() {
    for (void *h : {(void *)starts, (void *)ends, (void *)substring, (void *)before,
                    (void *)capture, (void *)after})
      standin_free_handle(h);
  }
};

// ---- instruction counts -----------------------------------------------------------

// With --instructions (under callgrind, as bench/run --instructions runs it)
// each paired case counts the instructions of a batch of library calls and
// of a batch of raw calls instead of timing them: the counts repeat exactly
// from run to run, where times move with the neighbours and the code's
// layout. Each batch is dumped as "case|side|calls"; bench/run reads the
// dumps.
bool g_instructions = false;
std::string g_case;  // the name of the case running

#ifdef _WIN32
// Windows has no callgrind, and wine runs no valgrind: the instructions are
// counted by the processor itself, one trap per instruction. With the trap
// flag set, every instruction ends in EXCEPTION_SINGLE_STEP; the handler
// counts it and sets the flag again, until the batch clears g_stepping. The
// few instructions of the start and the stop are measured on an empty batch
// and taken off.
volatile LONG g_stepping = 0;
uint64_t g_steps = 0;

LONG CALLBACK count_step(EXCEPTION_POINTERS *info) {
  if (info->ExceptionRecord->ExceptionCode != EXCEPTION_SINGLE_STEP)
    return EXCEPTION_CONTINUE_SEARCH;
  if (g_stepping == 0) return EXCEPTION_CONTINUE_EXECUTION;  // the trap after the stop
  g_steps++;
  info->ContextRecord->EFlags |= 0x100;
  return EXCEPTION_CONTINUE_EXECUTION;
}

__attribute__((noinline)) void start_stepping() {
  g_steps = 0;
  g_stepping = 1;
#if defined(__x86_64__)
  asm volatile("pushfq; orq $0x100, (%%rsp); popfq" ::: "memory", "cc");
#else
  asm volatile("pushfl; orl $0x100, (%%esp); popfl" ::: "memory", "cc");
#endif
}

__attribute__((noinline)) uint64_t stop_stepping() {
  g_stepping = 0;
  return g_steps;
}

template <typename Body>
uint64_t stepped_batch(Body &body, int calls) {
  start_stepping();
  for (int i = 0; i < calls; i++) {
    body();
    benchmark::ClobberMemory();
  }
  return stop_stepping();
}
#endif

template <typename Body>
void count_instructions(const std::string &side, Body &body, int calls) {
#ifdef _WIN32
  static PVOID handler = AddVectoredExceptionHandler(1, count_step);
  (void)handler;
  auto nothing = [] {};
  uint64_t overhead = stepped_batch(nothing, 0);
  uint64_t steps = stepped_batch(body, calls);
  // Read by bench/run --windows --instructions.
  std::printf("steps: %s|%s|%d %llu\n", g_case.c_str(), side.c_str(), calls,
              static_cast<unsigned long long>(steps - overhead));
#elif defined(ZORVAT_CALLGRIND)
  std::string name = g_case + "|" + side + "|" + std::to_string(calls);
  CALLGRIND_ZERO_STATS;
  CALLGRIND_TOGGLE_COLLECT;
  for (int i = 0; i < calls; i++) {
    body();
    benchmark::ClobberMemory();
  }
  CALLGRIND_TOGGLE_COLLECT;
  CALLGRIND_DUMP_STATS_AT(name.c_str());
#else
  (void)side;
  (void)body;
  (void)calls;
#endif
}

// ---- paired timing ----------------------------------------------------------------

using clock_type = std::chrono::steady_clock;

// Runs `calls` calls of `body` and returns the time per call.
template <typename Body>
double time_batch(Body &body, int calls) {
  auto t0 = clock_type::now();
  for (int i = 0; i < calls; i++) {
    body();
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double, std::nano>(clock_type::now() - t0).count() / calls;
}

// Each iteration times a batch of library calls and a batch of the raw
// equivalent right after it, the order alternating; the case's ratio is the
// ratio of the two sides' fastest batches. Another process taking the core
// slows whole batches, so the fastest batch of each side is the one the
// machine left alone, and both sides were measured in the same moments.
#ifdef _WIN32
constexpr double kMostCounted = 10;  // a trap per instruction, under wine
#else
constexpr double kMostCounted = 100;
#endif

template <typename Library, typename Raw>
void run_paired(benchmark::State &state, Library &library, Raw &raw) {
  if (g_instructions) {
#ifdef _WIN32
    // Single-stepping is slow and its counts are exact: each case once,
    // however often Google Benchmark runs it.
    static std::set<std::string> counted;
    if (!counted.insert(g_case).second) {
      for (auto _ : state) {
      }
      return;
    }
#endif
    // Once each first: the first calls find the manager functions and grow
    // the buffers, which a steady loop never does again.
    library();
    raw();
    // Up to 100 calls, fewer for long subjects: the count per call is exact
    // either way, and callgrind runs some fifty times slower.
    int calls = int(std::clamp(100000.0 / std::max(time_batch(raw, 1), 1.0), 1.0, kMostCounted));
    count_instructions("library", library, calls);
    count_instructions("raw", raw, calls);
    for (auto _ : state) {
    }
    return;
  }
  // Batches of about 20 us: long enough for the clock, short enough that
  // many of them escape interruptions.
  library();
  double estimate = time_batch(raw, 1);
  if (estimate < 20000.0) estimate = time_batch(raw, int(20000.0 / std::max(estimate, 1.0)) + 1);
  int calls = int(std::clamp(20000.0 / std::max(estimate, 1.0), 1.0, 1000.0));
  state.counters["batch"] = calls;
  double best_library = 1e300, best_raw = 1e300;
  int64_t allocations = 0, counted = 0;
  bool library_first = true;
  for (auto _ : state) {
    int64_t a0 = g_allocations.load(std::memory_order_relaxed);
    if (library_first) {
      best_library = std::min(best_library, time_batch(library, calls));
      allocations += g_allocations.load(std::memory_order_relaxed) - a0;
      best_raw = std::min(best_raw, time_batch(raw, calls));
    } else {
      best_raw = std::min(best_raw, time_batch(raw, calls));
      a0 = g_allocations.load(std::memory_order_relaxed);
      best_library = std::min(best_library, time_batch(library, calls));
      allocations += g_allocations.load(std::memory_order_relaxed) - a0;
    }
    counted += calls;
    library_first = !library_first;
  }
  state.counters["ratio"] = best_library / best_raw;
  state.counters["library_ns"] = best_library;
  state.counters["raw_ns"] = best_raw;
  state.counters["allocs/call"] = double(allocations) / double(std::max<int64_t>(counted, 1));
}

// The manager function the raw side resizes its outputs with, as any code
// producing LabVIEW arrays must; a careful caller skips the resize of an
// offset array that has the count already, as the library does.
extern "C" int32_t NumericArrayResize(int32_t, int32_t, void *, size_t);

template <typename Handle>
void resize_if_needed(int32_t type, Handle *h, size_t n) {
  if ((**h)->count != int32_t(n)) NumericArrayResize(type, 1, h, n);
}

template <typename Handle>
void put(Handle *h, const void *bytes, size_t n) {
  NumericArrayResize(5, 1, h, n);
  std::memcpy(&(**h)->count + 1, bytes, n);
  (**h)->count = int32_t(n);
}

// A matching form: the library's exported function against the same outputs
// made with direct PCRE calls (the match, the subject copy when retention is
// asked for, and the LabVIEW arrays resized and filled).
void run_form(benchmark::State &state, form f, size_t length, int32_t flags) {
  compiled c(kPlainPattern, flags);
  std::string text = subject_of(length);
  StringHandle subject = new_handle<StringHandle>(1, text.data(), int32_t(text.size()));
  match_outputs zo, ro;
  lv::cluster e;
  auto library = [&] {
    auto &[starts, ends, substring, before, capture, after] = zo;
    switch (f) {
      case form::offsets: zorvat_exec2(c.handle, subject, 0, 0, 0, starts, ends, e.get()); break;
      case form::dfa:
        zorvat_dfa_exec2(c.handle, subject, 0, 0, 0, 0, 0, starts, ends, e.get());
        break;
      case form::substring:
        zorvat_exec_substring2(c.handle, subject, 0, 0, 0, 1, substring, e.get());
        break;
      case form::split:
        zorvat_exec_substring_ba2(c.handle, subject, 0, 0, 0, 1, before, capture, after, e.get());
        break;
    }
  };
  std::vector<int32_t> workspace(50);
  std::vector<char> kept;
  int ovector[75];
  auto direct = [&] {
    auto &[starts, ends, substring, before, capture, after] = ro;
    if (flags & ZORVAT_KEEP_SUBJECT) {
      kept.resize(text.size());
      std::memcpy(kept.data(), text.data(), text.size());
    }
    int r;
    if (f == form::dfa)
      r = pcre_dfa_exec(c.code, c.extra, text.data(), int(text.size()), 0, 0, ovector, 75,
                        workspace.data(), 50);
    else
      r = pcre_exec(c.code, c.extra, text.data(), int(text.size()), 0, 0, ovector, 9);
    size_t s0 = size_t(ovector[2]), s1 = size_t(ovector[3]);
    switch (f) {
      case form::offsets:
      case form::dfa:
        resize_if_needed(3, &starts, size_t(r));
        resize_if_needed(3, &ends, size_t(r));
        for (int i = 0; i < r; i++) {
          (*starts)->elements[i] = ovector[2 * i];
          (*ends)->elements[i] = ovector[2 * i + 1];
        }
        (*starts)->count = (*ends)->count = r;
        break;
      case form::substring: put(&substring, text.data() + s0, s1 - s0); break;
      case form::split:
        put(&capture, text.data() + s0, s1 - s0);
        put(&before, text.data(), s0);
        put(&after, text.data() + s1, text.size() - s1);
        break;
    }
    benchmark::DoNotOptimize(r);
  };
  run_paired(state, library, direct);
  if (e.code() != 0) state.SkipWithError("zorvat reported an error");
  standin_free_handle(subject);
}

// A named group read after a match: the lookup and the cut from the kept
// subject, against pcre_get_stringnumber and the same cut by hand.
void run_named(benchmark::State &state, size_t length) {
  compiled c("(?<first>\\d+)-(\\d+)");
  std::string text = subject_of(length);
  StringHandle subject = new_handle<StringHandle>(1, text.data(), int32_t(text.size()));
  StringHandle name = new_handle<StringHandle>(1, "first", 5);
  auto starts = new_handle<Int32ArrayHandle>(4, nullptr, 0);
  auto ends = new_handle<Int32ArrayHandle>(4, nullptr, 0);
  auto zout = new_handle<StringHandle>(1, nullptr, 0);
  auto rout = new_handle<StringHandle>(1, nullptr, 0);
  lv::cluster e;
  zorvat_exec2(c.handle, subject, 0, 0, 0, starts, ends, e.get());
  int ovector[9];
  pcre_exec(c.code, c.extra, text.data(), int(text.size()), 0, 0, ovector, 9);
  std::vector<char> kept(text.begin(), text.end());
  auto library = [&] { zorvat_get_named_substring(c.handle, name, zout, e.get()); };
  auto direct = [&] {
    int group = pcre_get_stringnumber(c.code, "first");
    put(&rout, kept.data() + ovector[2 * group],
        size_t(ovector[2 * group + 1] - ovector[2 * group]));
  };
  run_paired(state, library, direct);
  if (e.code() != 0) state.SkipWithError("zorvat reported an error");
  for (void *h :
       {(void *)subject, (void *)name, (void *)starts, (void *)ends, (void *)zout, (void *)rout})
    standin_free_handle(h);
}

// The one-shot match against compiling, matching and splitting by hand.
void run_one_shot(benchmark::State &state, size_t length) {
  std::string text = subject_of(length);
  StringHandle subject = new_handle<StringHandle>(1, text.data(), int32_t(text.size()));
  StringHandle pattern =
      new_handle<StringHandle>(1, kPlainPattern, int32_t(std::strlen(kPlainPattern)));
  auto before = new_handle<StringHandle>(1, nullptr, 0);
  auto match = new_handle<StringHandle>(1, nullptr, 0);
  auto after = new_handle<StringHandle>(1, nullptr, 0);
  uint8_t not_empty = 0;
  int32_t start = 0, end = 0;
  lv::cluster e;
  auto library = [&] {
    zorvat_regex_string(subject, pattern, &not_empty, before, match, after, 0, 1, &start, &end,
                        e.get());
  };
  auto direct = [&] {
    const char *message;
    int offset, captures = 0;
    pcre *code = pcre_compile2(kPlainPattern, 0, nullptr, &message, &offset, nullptr);
    pcre_fullinfo(code, nullptr, PCRE_INFO_CAPTURECOUNT, &captures);
    int *ovector = static_cast<int *>(pcre_malloc(sizeof(int) * 3 * (captures + 1)));
    pcre_exec(code, nullptr, text.data(), int(text.size()), 0, 0, ovector, 3 * (captures + 1));
    pcre_free(code);
    size_t s0 = size_t(ovector[2]), s1 = size_t(ovector[3]);
    pcre_free(ovector);
    put(&before, text.data(), s0);
    put(&match, text.data() + s0, s1 - s0);
    put(&after, text.data() + s1, text.size() - s1);
  };
  run_paired(state, library, direct);
  if (e.code() != 0) state.SkipWithError("zorvat reported an error");
  for (void *h : {(void *)subject, (void *)pattern, (void *)before, (void *)match, (void *)after})
    standin_free_handle(h);
}

// The handle check's cost with many handles open: the same cheap call with
// 1, 1,000 or 100,000 handles registered.
void run_handle_check(benchmark::State &state) {
  std::vector<compiled *> others;
  for (int64_t i = 1; i < state.range(0); i++) others.push_back(new compiled("y"));
  compiled c("x");
  StringHandle subject = new_handle<StringHandle>(1, "x", 1);
  auto starts = new_handle<Int32ArrayHandle>(4, nullptr, 0);
  auto ends = new_handle<Int32ArrayHandle>(4, nullptr, 0);
  lv::cluster e;
  // The fastest of many short batches, as in the paired cases: the figure
  // the machine gives when it leaves the core alone.
  auto call = [&] { zorvat_exec2(c.handle, subject, 0, 0, 0, starts, ends, e.get()); };
  double best = 1e300;
  for (auto _ : state) best = std::min(best, time_batch(call, 100));
  state.counters["best_ns"] = best;
  for (compiled *o : others) delete o;
  for (void *h : {(void *)subject, (void *)starts, (void *)ends}) standin_free_handle(h);
}

// A barrier for the threads of one multi-threaded run.
class thread_barrier {
 public:
  void wait(int threads) {
    std::unique_lock<std::mutex> lock(mutex_);
    unsigned generation = generation_;
    if (++arrived_ == threads) {
      arrived_ = 0;
      generation_++;
      changed_.notify_all();
      return;
    }
    changed_.wait(lock, [&] { return generation != generation_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
  unsigned generation_ = 0;
};
thread_barrier g_barrier;

// Threads that each make one call and end, as the threads of a long-running
// LabVIEW application come and go.
void churn_threads(int count) {
  compiled c("x");
  for (int i = 0; i < count; i++) {
    std::thread t([&] {
      StringHandle subject = new_handle<StringHandle>(1, "x", 1);
      auto starts = new_handle<Int32ArrayHandle>(4, nullptr, 0);
      auto ends = new_handle<Int32ArrayHandle>(4, nullptr, 0);
      lv::cluster e;
      zorvat_exec2(c.handle, subject, 0, 0, 0, starts, ends, e.get());
      for (void *h : {(void *)subject, (void *)starts, (void *)ends}) standin_free_handle(h);
    });
    t.join();
  }
}

// Matches on separate handles from several threads. Each iteration has two
// phases: all the threads, then the first thread alone while the others
// wait. In each phase a thread times a batch of library calls and a batch
// of the raw equivalent (pcre_exec and the two output arrays resized and
// filled, as in exec/16B) on its own pattern. Comparing each thread count
// with one thread measured in the same moments keeps a shared machine's
// changing load out of the figures, and the raw side shows what the machine
// itself gives at that many threads. With `churn`, 200 threads have come
// and gone before the measuring starts.
void run_threads(benchmark::State &state, bool churn) {
  int threads = state.threads();
  bool first = state.thread_index() == 0;
  g_barrier.wait(threads);
  if (first && churn) churn_threads(200);
  g_barrier.wait(threads);
  compiled c(kPlainPattern);
  std::string text = subject_of(16);
  StringHandle subject = new_handle<StringHandle>(1, text.data(), int32_t(text.size()));
  auto starts = new_handle<Int32ArrayHandle>(4, nullptr, 0);
  auto ends = new_handle<Int32ArrayHandle>(4, nullptr, 0);
  lv::cluster e;
  int ovector[9];
  auto library = [&] { zorvat_exec2(c.handle, subject, 0, 0, 0, starts, ends, e.get()); };
  auto raw_starts = new_handle<Int32ArrayHandle>(4, nullptr, 0);
  auto raw_ends = new_handle<Int32ArrayHandle>(4, nullptr, 0);
  auto direct = [&] {
    int r = pcre_exec(c.code, c.extra, text.data(), int(text.size()), 0, 0, ovector, 9);
    resize_if_needed(3, &raw_starts, size_t(r));
    resize_if_needed(3, &raw_ends, size_t(r));
    for (int i = 0; i < r; i++) {
      (*raw_starts)->elements[i] = ovector[2 * i];
      (*raw_ends)->elements[i] = ovector[2 * i + 1];
    }
    (*raw_starts)->count = (*raw_ends)->count = r;
  };
  constexpr int kCalls = 200;
  double library_ns = 0, raw_ns = 0, alone_library_ns = 0, alone_raw_ns = 0;
  int64_t batches = 0;
  for (auto _ : state) {
    g_barrier.wait(threads);
    library_ns += time_batch(library, kCalls);
    raw_ns += time_batch(direct, kCalls);
    g_barrier.wait(threads);
    if (first) {
      alone_library_ns += time_batch(library, kCalls);
      alone_raw_ns += time_batch(direct, kCalls);
    }
    batches++;
  }
  auto per_thread = benchmark::Counter::kAvgThreads;
  state.counters["library_ns"] = benchmark::Counter(library_ns / double(batches), per_thread);
  state.counters["raw_ns"] = benchmark::Counter(raw_ns / double(batches), per_thread);
  // Only the first thread adds these; summed over the threads, they are its own.
  state.counters["alone_library_ns"] = alone_library_ns / double(batches);
  state.counters["alone_raw_ns"] = alone_raw_ns / double(batches);
  if (e.code() != 0) state.SkipWithError("zorvat reported an error");
  for (void *h :
       {(void *)subject, (void *)starts, (void *)ends, (void *)raw_starts, (void *)raw_ends})
    standin_free_handle(h);
}

// One handle shared by several threads, as a handle wire forked into
// parallel loops: calls on it take turns, so the best the threads can do
// together is what one thread does alone. Each iteration has two phases,
// their order alternating: every thread makes a batch of calls on the
// shared handle at once; then every thread makes a batch alone, one thread
// after another while the others wait. The shared phase counts the calls
// made once every thread is calling, over the time from that moment to the
// last thread's end; the lone phase, all the threads' calls over the sum of
// their times. The figure is the median over the iterations of the shared
// phase's calls per microsecond over those of the lone phase beside it.
//
// Counted from the moment every thread calls, not from the first thread's
// start: a thread woken from the barrier may wait for a processor (the
// system often queues it behind the thread that woke it, which then runs
// its whole batch first), and that wait is the barrier's, not the turn's.
// From there on everything is in the figure: the hand-overs, the waiters'
// looks, and each thread's leaving at the end of its batch, when the turn
// waits for a sleeper to notice. The lone phase is made by the same
// threads, as many calls as the shared phase: on this machine a thread's
// processor is at times shared with another process's work and runs it at
// half speed for many phases in a row, so one thread alone measures that
// one processor, not the ones the shared calls ran on. The median of paired
// phases, not the best phase of each kind: the best lone phase and the best
// shared one come from different moments.
struct shared_phase {
  std::atomic<int> started{0};
  std::atomic<bool> all_calling{false};
  // Written before all_calling is set.
  clock_type::time_point all_calling_at;
  double all_calling_cpu_ms = 0;
  std::mutex m;
  int64_t counted = 0;  // calls begun once every thread was calling
  clock_type::time_point last_end = clock_type::time_point::min();
  double last_end_cpu_ms = 0;
  // The lone phase, summed over its threads.
  int64_t alone_calls = 0;
  double alone_ms = 0, alone_cpu_ms = 0;
};
shared_phase g_shared_phase;

// The process's processor time in milliseconds (all its threads).
double process_cpu_ms() {
  timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Every thread's part of a shared phase.
template <typename Call>
void shared_calls(int threads, int calls, Call &call) {
  shared_phase &phase = g_shared_phase;
  if (phase.started.fetch_add(1) + 1 == threads) {
    phase.all_calling_cpu_ms = process_cpu_ms();
    phase.all_calling_at = clock_type::now();
    phase.all_calling.store(true, std::memory_order_release);
  }
  int before = 0;  // calls begun before every thread was calling
  while (before < calls && !phase.all_calling.load(std::memory_order_acquire)) {
    call();
    benchmark::ClobberMemory();
    before++;
  }
  for (int i = before; i < calls; i++) {
    call();
    benchmark::ClobberMemory();
  }
  auto end = clock_type::now();
  double end_cpu_ms = process_cpu_ms();
  std::lock_guard<std::mutex> lock(phase.m);
  phase.counted += calls - before;
  if (end > phase.last_end) {
    phase.last_end = end;
    phase.last_end_cpu_ms = end_cpu_ms;
  }
}

// Every thread's part of a lone phase: a batch each, one after another.
template <typename Call>
void lone_calls(int threads, int index, int calls, Call &call) {
  shared_phase &phase = g_shared_phase;
  for (int k = 0; k < threads; k++) {
    g_barrier.wait(threads);
    if (k != index) continue;
    double cpu0 = process_cpu_ms();
    double ns = time_batch(call, calls);
    double cpu1 = process_cpu_ms();
    std::lock_guard<std::mutex> lock(phase.m);
    phase.alone_calls += calls;
    phase.alone_ms += ns * calls / 1e6;
    phase.alone_cpu_ms += cpu1 - cpu0;
  }
  g_barrier.wait(threads);
}

template <typename Call>
void run_together(benchmark::State &state, Call &call) {
  int threads = state.threads();
  int index = state.thread_index();
  bool first = index == 0;
  constexpr int kCalls = 20000;
  shared_phase &phase = g_shared_phase;
  // Only the first thread keeps these: calls per microsecond, processors
  // busy (processor time over the time).
  std::vector<double> ratios, together, alone, busy_together, busy_alone;
  int64_t iteration = 0;
  for (auto _ : state) {
    if (first) {
      std::lock_guard<std::mutex> lock(phase.m);
      phase.started = 0;
      phase.all_calling = false;
      phase.counted = 0;
      phase.last_end = clock_type::time_point::min();
      phase.alone_calls = 0;
      phase.alone_ms = phase.alone_cpu_ms = 0;
    }
    bool alone_first = iteration++ % 2 == 1;
    if (alone_first) lone_calls(threads, index, kCalls, call);
    g_barrier.wait(threads);
    shared_calls(threads, kCalls, call);
    g_barrier.wait(threads);
    if (!alone_first) lone_calls(threads, index, kCalls, call);
    if (!first) continue;
    double span_ms =
        std::chrono::duration<double, std::milli>(phase.last_end - phase.all_calling_at).count();
    together.push_back(double(phase.counted) / (span_ms * 1000));
    busy_together.push_back((phase.last_end_cpu_ms - phase.all_calling_cpu_ms) / span_ms);
    alone.push_back(double(phase.alone_calls) / (phase.alone_ms * 1000));
    busy_alone.push_back(phase.alone_cpu_ms / phase.alone_ms);
    ratios.push_back(together.back() / alone.back());
  }
  // Only the first thread sets these; summed over the threads, they are its own.
  state.counters["paired_ratio"] = median(ratios);
  state.counters["together_per_us"] = median(together);
  state.counters["alone_per_us"] = median(alone);
  state.counters["processors_together"] = median(busy_together);
  state.counters["processors_alone"] = median(busy_alone);
}

void run_shared(benchmark::State &state, const compiled *shared) {
  std::string text = subject_of(16);
  StringHandle subject = new_handle<StringHandle>(1, text.data(), int32_t(text.size()));
  auto starts = new_handle<Int32ArrayHandle>(4, nullptr, 0);
  auto ends = new_handle<Int32ArrayHandle>(4, nullptr, 0);
  lv::cluster e;
  auto call = [&] { zorvat_exec2(shared->handle, subject, 0, 0, 0, starts, ends, e.get()); };
  run_together(state, call);
  if (e.code() != 0) state.SkipWithError("zorvat reported an error");
  for (void *h : {(void *)subject, (void *)starts, (void *)ends}) standin_free_handle(h);
}

// The turn alone, around a busy loop about as long as a plain match at 16
// bytes takes inside it (some 80 ns): what the threads of shared_handle
// would get if the rest of the call cost nothing.
handle_turn g_bench_turn{};
constexpr int kTurnWork = 110;

void run_turn(benchmark::State &state) {
  auto call = [] {
    turn_enter(&g_bench_turn);
    for (volatile int i = 0; i < kTurnWork; i = i + 1) {
    }
    turn_leave(&g_bench_turn);
  };
  run_together(state, call);
}

// Many handles, each called once in a while, in no order: the handle check
// and the record of each call start from memory the caches have long let
// go. Against the raw caller matching the same number of patterns (each
// compiled on its own) in the same order, with the same outputs. Each side
// makes all of its patterns in a pass of its own, so that neither side's
// allocations sit between the other's and each side's layout is its own.
void run_random_order(benchmark::State &state) {
  size_t count = size_t(state.range(0));
  std::vector<zorvat_handle> made(count);
  {
    StringHandle text =
        new_handle<StringHandle>(1, kPlainPattern, int32_t(std::strlen(kPlainPattern)));
    lv::cluster e;
    for (zorvat_handle &h : made) zorvat_create2(&h, text, 0, 0, e.get());
    standin_free_handle(text);
    if (e.code() != 0) state.SkipWithError("zorvat_create2 reported an error");
  }
  std::vector<pcre *> compiled_codes(count);
  std::vector<pcre_extra *> compiled_extras(count);
  for (size_t i = 0; i < count; i++) {
    const char *message;
    int offset;
    compiled_codes[i] = pcre_compile(kPlainPattern, 0, &message, &offset, nullptr);
    compiled_extras[i] = pcre_study(compiled_codes[i], 0, &message);
  }
  // Each side reads what it calls with from a flat array, as a caller
  // keeping many patterns would: the handles, or the codes and study data.
  std::vector<uint32_t> order(count);
  for (size_t i = 0; i < count; i++) order[i] = uint32_t(i);
  uint64_t seed = 0x9E3779B97F4A7C15ull;
  for (size_t i = count - 1; i > 0; i--) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    std::swap(order[i], order[size_t(seed >> 33) % (i + 1)]);
  }
  std::vector<zorvat_handle> handles(count);
  std::vector<pcre *> codes(count);
  std::vector<pcre_extra *> extras(count);
  for (size_t i = 0; i < count; i++) {
    handles[i] = made[order[i]];
    codes[i] = compiled_codes[order[i]];
    extras[i] = compiled_extras[order[i]];
  }
  std::string text = subject_of(16);
  StringHandle subject = new_handle<StringHandle>(1, text.data(), int32_t(text.size()));
  match_outputs zo, ro;
  lv::cluster e;
  size_t library_at = 0, raw_at = 0;
  auto library = [&] {
    zorvat_handle h = handles[library_at];
    library_at = library_at + 1 == count ? 0 : library_at + 1;
    zorvat_exec2(h, subject, 0, 0, 0, zo.starts, zo.ends, e.get());
  };
  int ovector[9];
  auto direct = [&] {
    pcre *code = codes[raw_at];
    pcre_extra *extra = extras[raw_at];
    raw_at = raw_at + 1 == count ? 0 : raw_at + 1;
    int r = pcre_exec(code, extra, text.data(), int(text.size()), 0, 0, ovector, 9);
    resize_if_needed(3, &ro.starts, size_t(r));
    resize_if_needed(3, &ro.ends, size_t(r));
    for (int i = 0; i < r; i++) {
      (*ro.starts)->elements[i] = ovector[2 * i];
      (*ro.ends)->elements[i] = ovector[2 * i + 1];
    }
    (*ro.starts)->count = (*ro.ends)->count = r;
  };
  run_paired(state, library, direct);
  if (e.code() != 0) state.SkipWithError("zorvat reported an error");
  standin_free_handle(subject);
  for (zorvat_handle h : made) zorvat_close(h, e.get());
  for (size_t i = 0; i < count; i++) {
    pcre_free_study(compiled_extras[i]);
    pcre_free(compiled_codes[i]);
  }
}

// ---- every match in one call ---------------------------------------------------------

// A CSV line of `length` bytes with `commas` commas, fields of even length.
std::string csv_line(size_t length, size_t commas) {
  std::string line;
  size_t fields = commas + 1, text = length - commas;
  for (size_t i = 0; i < fields; i++) {
    size_t n = text / fields + (i < text % fields ? 1 : 0);
    for (size_t k = 0; k < n; k++) line += char('a' + (i + k) % 26);
    if (i + 1 < fields) line += ',';
  }
  return line;
}

// The raw loop both all-matches cases are held against: pcre_exec by
// PCRE's global-matching rules (pcredemo.c), calling `each` with every
// match's ovector and result.
template <typename Each>
void raw_all_matches(const compiled &c, const std::string &text, int *ovector, int ovector_ints,
                     Each each) {
  int length = int(text.size());
  int start = 0, options = 0;
  for (;;) {
    int r = pcre_exec(c.code, c.extra, text.data(), length, start, options, ovector, ovector_ints);
    if (r == PCRE_ERROR_NOMATCH) {
      if (options == 0) return;
      start++;  // the patterns here are neither UTF-8 nor CRLF
      options = 0;
      continue;
    }
    if (r <= 0) return;
    each(r);
    start = ovector[1];
    options = 0;
    if (ovector[0] == ovector[1]) {
      if (start == length) return;
      options = PCRE_NOTEMPTY_ATSTART | PCRE_ANCHORED;
    }
  }
}

// The rows of every match into a two-dimensional LabVIEW array: gathered
// in a vector that keeps its capacity, then one resize and one copy.
void put_rows(Int32Array2DHandle *h, const std::vector<int32_t> &values, int32_t columns) {
  int32_t rows = int32_t(values.size()) / columns;
  NumericArrayResize(3, 2, h, values.size());
  std::memcpy((**h)->elements, values.data(), values.size() * sizeof(int32_t));
  (**h)->dimensions[0] = rows;
  (**h)->dimensions[1] = columns;
}

Int32Array2DHandle new_2d() { return lv::new_int32s_2d(); }

// Splitting a 200-byte line at its 37 commas: zorvat_exec_all2 against the
// raw loop that builds the same array.
void run_split_raw(benchmark::State &state) {
  compiled c(",");
  std::string text = csv_line(200, 37);
  StringHandle subject = new_handle<StringHandle>(1, text.data(), int32_t(text.size()));
  Int32Array2DHandle zo = new_2d(), ro = new_2d();
  int32_t count = 0;
  lv::cluster e;
  auto library = [&] { zorvat_exec_all2(c.handle, subject, 0, 0, 0, zo, &count, e.get()); };
  int ovector[3];
  std::vector<int32_t> rows;
  auto direct = [&] {
    rows.clear();
    raw_all_matches(c, text, ovector, 3, [&](int) {
      rows.push_back(ovector[0]);
      rows.push_back(ovector[1]);
    });
    put_rows(&ro, rows, 2);
  };
  run_paired(state, library, direct);
  if (e.code() != 0 || count != 37) state.SkipWithError("zorvat reported an error");
  for (void *h : {(void *)subject, (void *)zo, (void *)ro}) standin_free_handle(h);
}

// The loop a LabVIEW diagram runs today, one zorvat_exec2 per match with
// the offset fed back (and one more for the no-match that ends it), against
// zorvat_exec_all2: the "ratio" is the loop's time over zorvat_exec_all2's.
void run_split_loop(benchmark::State &state) {
  compiled c(",");
  std::string text = csv_line(200, 37);
  StringHandle subject = new_handle<StringHandle>(1, text.data(), int32_t(text.size()));
  auto starts = new_handle<Int32ArrayHandle>(4, nullptr, 0);
  auto ends = new_handle<Int32ArrayHandle>(4, nullptr, 0);
  Int32Array2DHandle lo = new_2d(), zo = new_2d();
  int32_t count = 0;
  lv::cluster e, loop_error;
  std::vector<int32_t> rows;
  auto loop = [&] {
    rows.clear();
    int32_t offset = 0;
    for (;;) {
      zorvat_exec2(c.handle, subject, offset, 0, 0, starts, ends, loop_error.get());
      if (loop_error.code() != 0) break;
      int32_t s0 = (*starts)->elements[0], e0 = (*ends)->elements[0];
      rows.push_back(s0);
      rows.push_back(e0);
      offset = e0 == s0 ? e0 + 1 : e0;
    }
    loop_error.clear();
    put_rows(&lo, rows, 2);
  };
  auto all = [&] { zorvat_exec_all2(c.handle, subject, 0, 0, 0, zo, &count, e.get()); };
  run_paired(state, loop, all);
  if (e.code() != 0 || count != 37) state.SkipWithError("zorvat reported an error");
  for (void *h : {(void *)subject, (void *)starts, (void *)ends, (void *)lo, (void *)zo})
    standin_free_handle(h);
}

// ---- every match and every field as LabVIEW strings ----------------------------------

extern "C" void *DSNewHandle(size_t);
extern "C" int32_t DSDisposeHandle(void *);

// A careful C caller's strings: the array resized once to its final size,
// each string the array already holds resized and filled, a new one made
// only where there is none, and those past the new size disposed.
template <typename Handle>
void put_strings(Handle *h, int32_t dimensions, int32_t old_count, const std::string &text,
                 const std::vector<int32_t> &pairs, int32_t rows, int32_t columns) {
  int32_t count = int32_t(pairs.size() / 2);
  for (int32_t i = count; i < old_count; i++)
    if ((**h)->elements[i] != nullptr) DSDisposeHandle((**h)->elements[i]);
  NumericArrayResize(sizeof(void *) == 8 ? 8 : 7, dimensions, h, size_t(count));
  StringHandle *cells = (**h)->elements;
  for (int32_t i = 0; i < count; i++) {
    int32_t n = pairs[2 * i + 1] - pairs[2 * i];
    if (i < old_count && cells[i] != nullptr)
      NumericArrayResize(5, 1, &cells[i], size_t(n));
    else
      cells[i] = static_cast<StringHandle>(DSNewHandle(sizeof(int32_t) + size_t(n)));
    std::memcpy((*cells[i])->bytes, text.data() + pairs[2 * i], size_t(n));
    (*cells[i])->count = n;
  }
  auto *sizes = reinterpret_cast<int32_t *>(**h);
  sizes[0] = rows;
  if (dimensions == 2) sizes[1] = columns;
}

// Every field of the 200-byte line as a string: zorvat_find_all2 with
// `[^,]+` against the raw loop that builds the same array of strings, each
// side feeding its array back in as a diagram's shift register would.
void run_find_all_raw(benchmark::State &state) {
  compiled c("[^,]+");
  std::string text = csv_line(200, 37);
  StringHandle subject = new_handle<StringHandle>(1, text.data(), int32_t(text.size()));
  lv::strings_2d zo, ro;
  StringArray2DHandle raw_strings = ro.handle();
  int32_t count = 0;
  lv::cluster e;
  auto library = [&] { zorvat_find_all2(c.handle, subject, 0, 0, 0, zo, &count, e.get()); };
  int ovector[3];
  std::vector<int32_t> pairs;
  auto direct = [&] {
    pairs.clear();
    raw_all_matches(c, text, ovector, 3, [&](int) {
      pairs.push_back(ovector[0]);
      pairs.push_back(ovector[1]);
    });
    int32_t old_count = (*raw_strings)->dimensions[0] * (*raw_strings)->dimensions[1];
    put_strings(&raw_strings, 2, old_count, text, pairs, int32_t(pairs.size() / 2), 1);
  };
  run_paired(state, library, direct);
  if (e.code() != 0 || count != 38 || zo.rows_values() != ro.rows_values())
    state.SkipWithError("zorvat's strings differ");
  standin_free_handle(subject);
}

// The line cut at its 37 commas: zorvat_split2 against the raw loop that
// builds the same fields.
void run_split_fields_raw(benchmark::State &state) {
  compiled c(",");
  std::string text = csv_line(200, 37);
  StringHandle subject = new_handle<StringHandle>(1, text.data(), int32_t(text.size()));
  lv::strings zo, ro;
  StringArrayHandle raw_fields = ro.handle();
  int32_t count = 0;
  lv::cluster e;
  auto library = [&] { zorvat_split2(c.handle, subject, 0, 0, 0, 0, zo, &count, e.get()); };
  int ovector[3];
  std::vector<int32_t> pairs;
  auto direct = [&] {
    pairs.clear();
    int32_t field_start = 0;
    raw_all_matches(c, text, ovector, 3, [&](int) {
      pairs.push_back(field_start);
      pairs.push_back(ovector[0]);
      field_start = ovector[1];
    });
    pairs.push_back(field_start);
    pairs.push_back(int32_t(text.size()));
    int32_t n = int32_t(pairs.size() / 2);
    put_strings(&raw_fields, 1, (*raw_fields)->count, text, pairs, n, 0);
  };
  run_paired(state, library, direct);
  if (e.code() != 0 || count != 38 || zo.values() != ro.values())
    state.SkipWithError("zorvat's fields differ");
  standin_free_handle(subject);
}

// Every match of a 1 MiB text replaced, against the raw loop that builds
// the same result (in a string that keeps its capacity, then one resize and
// one copy into the output).
void run_replace(benchmark::State &state) {
  compiled c("(\\d+)-(\\d+)");
  std::string text;
  while (text.size() < (size_t(1) << 20)) text += "the quick brown fox 12-345 jumps ";
  text.resize(size_t(1) << 20);
  StringHandle subject = new_handle<StringHandle>(1, text.data(), int32_t(text.size()));
  StringHandle replacement = new_handle<StringHandle>(1, "$2-$1", 5);
  auto zo = new_handle<StringHandle>(1, nullptr, 0);
  auto ro = new_handle<StringHandle>(1, nullptr, 0);
  int32_t count = 0;
  lv::cluster e;
  auto library = [&] {
    zorvat_replace2(c.handle, subject, 0, 0, 0, replacement, 0, zo, &count, e.get());
  };
  int ovector[9];
  std::string built;
  auto direct = [&] {
    built.clear();
    size_t copied = 0;
    raw_all_matches(c, text, ovector, 9, [&](int) {
      built.append(text, copied, size_t(ovector[0]) - copied);
      built.append(text, size_t(ovector[4]), size_t(ovector[5] - ovector[4]));
      built += '-';
      built.append(text, size_t(ovector[2]), size_t(ovector[3] - ovector[2]));
      copied = size_t(ovector[1]);
    });
    built.append(text, copied, std::string::npos);
    put(&ro, built.data(), built.size());
  };
  run_paired(state, library, direct);
  if (e.code() != 0 || (*zo)->count != (*ro)->count ||
      std::memcmp((*zo)->bytes, (*ro)->bytes, size_t((*zo)->count)) != 0)
    state.SkipWithError("zorvat's result differs");
  for (void *h : {(void *)subject, (void *)replacement, (void *)zo, (void *)ro})
    standin_free_handle(h);
}

// ---- the table of ratios --------------------------------------------------------------

class ratio_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
      // With repetitions only the median counts: one noisy run on a shared
      // machine must not decide a ratio.
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      std::string name = run.run_name.str();
      if (run.counters.count("ratio")) ratios_[name] = run.counters.at("ratio");
      if (run.counters.count("best_ns")) best_[name] = run.counters.at("best_ns");
      if (run.counters.count("allocs/call")) allocs_[name] = run.counters.at("allocs/call");
      if (run.counters.count("paired_ratio")) {
        shared_[name] = {run.counters.at("paired_ratio"), run.counters.at("processors_together"),
                         run.counters.at("processors_alone")};
      }
      if (run.counters.count("alone_library_ns")) {
        threads_[name] = {run.counters.at("library_ns"), run.counters.at("raw_ns"),
                          run.counters.at("alone_library_ns"), run.counters.at("alone_raw_ns")};
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-34s %8s %12s\n", "case", "ratio", "allocs/call");
    for (const auto &[name, ratio] : ratios_)
      std::printf("%-34s %8.3f %12.2f\n", name.c_str(), ratio, allocs_[name]);
    print_relative("handle_check/", "handle_check/1", best_);
    print_threads();
    if (!shared_.empty())
      std::printf("\n%-34s %8s %12s %12s\n", "one handle shared (together/alone)", "ratio",
                  "processors", "alone");
    for (const auto &[name, f] : shared_)
      std::printf("%-34s %8.3f %12.2f %12.2f\n", name.c_str(), f.ratio, f.processors_together,
                  f.processors_alone);
  }

 private:
  static void print_relative(const std::string &prefix, const std::string &reference,
                             const std::map<std::string, double> &values) {
    auto ref = values.find(reference);
    if (ref == values.end()) return;
    for (const auto &[name, value] : values)
      if (name.rfind(prefix, 0) == 0)
        std::printf("%-34s %8.3f\n", name.c_str(), value / ref->second);
  }
  // Per-thread throughput at each thread count relative to one thread
  // measured in the same moments, for the library and for the raw
  // equivalent in the same threads, and their quotient.
  void print_threads() const {
    if (threads_.empty()) return;
    std::printf("\n%-34s %8s %8s %8s\n", "threads (per-thread throughput)", "library", "raw",
                "lib/raw");
    for (const auto &[name, t] : threads_) {
      double lib = t.alone_library / t.library;
      double raw = t.alone_raw / t.raw;
      std::printf("%-34s %8.3f %8.3f %8.3f\n", name.c_str(), lib, raw, lib / raw);
    }
  }
  struct thread_figures {
    double library, raw, alone_library, alone_raw;
  };
  // Together over alone, and the processors each phase kept busy.
  struct shared_figures {
    double ratio, processors_together, processors_alone;
  };
  std::map<std::string, thread_figures> threads_;
  std::map<std::string, shared_figures> shared_;
  std::map<std::string, double> ratios_, best_, allocs_;
};

}  // namespace

// Registers fn under name, telling the instruction counts which case runs.
template <typename... Args>
void register_case(const std::string &name, void (*fn)(benchmark::State &, Args...), Args... args) {
  benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State &state) {
    g_case = name;
    fn(state, args...);
  });
}

int main(int argc, char **argv) {
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--instructions") != 0) continue;
    g_instructions = true;
    for (int j = i; j + 1 < argc; j++) argv[j] = argv[j + 1];
    argc--;
    break;
  }
  standin_count_calls(0);
  // The benchmark's own copy of the turn and its platform seams (the
  // library's are hidden), set up as the library's attach sets up its own.
  platform_attach();
  pcre_malloc = counting_malloc;
  pcre_free = std::free;
  const struct {
    const char *name;
    form f;
  } forms[] = {{"exec", form::offsets},
               {"exec_substring", form::substring},
               {"exec_substring_ba", form::split},
               {"dfa_exec", form::dfa}};
  const struct {
    const char *name;
    size_t length;
  } sizes[] = {{"16B", 16}, {"1KiB", 1024}, {"1MiB", 1 << 20}};
  for (const auto &fm : forms)
    for (const auto &sz : sizes)
      for (int32_t flags : {0, ZORVAT_KEEP_SUBJECT}) {
        std::string name = std::string(fm.name) + "/" + sz.name + (flags ? "/keep" : "");
        register_case(name, run_form, fm.f, sz.length, flags);
      }
  for (const auto &sz : sizes) {
    register_case(std::string("get_named_substring/") + sz.name, run_named, sz.length);
    register_case(std::string("regex_string/") + sz.name, run_one_shot, sz.length);
  }
  // Times only: neither compares with a raw side in instructions.
  if (!g_instructions) {
    benchmark::RegisterBenchmark("handle_check", run_handle_check)->Arg(1)->Arg(1000)->Arg(100000);
    for (bool churn : {false, true})
      benchmark::RegisterBenchmark(churn ? "threads_after_200" : "threads", run_threads, churn)
          ->Threads(2)
          ->Threads(4)
          ->Threads(8)
          ->UseRealTime();
    // Made before the threads start, so that none of them times the compile.
    static compiled *shared = new compiled(kPlainPattern);
    // Enough pairs of phases for a median, however long a phase is.
    constexpr int kSharedPhases = 24;
    benchmark::RegisterBenchmark("shared_handle", run_shared, shared)
        ->Threads(4)
        ->Threads(15)
        ->Iterations(kSharedPhases)
        ->UseRealTime();
    benchmark::RegisterBenchmark("turn_alone", run_turn)
        ->Threads(4)
        ->Threads(15)
        ->Iterations(kSharedPhases)
        ->UseRealTime();
    benchmark::RegisterBenchmark("random_order", run_random_order)->Arg(100000);
  }
  register_case("exec_all/csv200", run_split_raw);
  register_case("exec_all/csv200/exec2_loop_over_exec_all", run_split_loop);
  register_case("replace/1MiB", run_replace);
  register_case("find_all/csv200", run_find_all_raw);
  register_case("split/csv200", run_split_fields_raw);
  benchmark::Initialize(&argc, argv);
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
