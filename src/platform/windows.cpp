// Windows: semaphore lock behind an interlocked fast path, a parking table for words,
// FlushProcessWriteBuffers as the heavy fence, stack limits and memo, module lookup through the
// loader, fatal message box.
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <new>

#include "platform/benaphore.h"
#include "platform/platform.h"
#include "platform/windows_stack.h"
#include "platform/windows_tls.h"

// A Windows semaphore: a wait on it is a kernel call (under wine a server
// round trip), so the lock puts an interlocked fast path in front of it.
struct windows_semaphore {
  HANDLE handle;  // unnamed, default security

  bool wait_for(uint32_t timeout_ms) {
    return WaitForSingleObject(handle, timeout_ms) == WAIT_OBJECT_0;
  }
  void wait() { WaitForSingleObject(handle, INFINITE); }
  void post() { ReleaseSemaphore(handle, 1, nullptr); }
};

struct alignas(64) platform_lock : benaphore<windows_semaphore> {};

platform_lock *platform_lock_create() {
  auto *lock = static_cast<platform_lock *>(_aligned_malloc(sizeof(platform_lock), 64));
  if (lock == nullptr) return nullptr;
  new (lock) platform_lock{};
  lock->semaphore.handle = CreateSemaphoreA(nullptr, 0, 0x7FFFFFFF, nullptr);
  if (lock->semaphore.handle == nullptr) {
    _aligned_free(lock);
    return nullptr;
  }
  return lock;
}

bool platform_lock_take(platform_lock *lock, uint32_t timeout_ms) {
  return lock != nullptr && benaphore_take(*lock, timeout_ms);
}

void platform_lock_release(platform_lock *lock) { benaphore_release(*lock); }

void platform_lock_destroy(platform_lock *lock) {
  if (lock == nullptr) return;
  CloseHandle(lock->semaphore.handle);
  lock->~platform_lock();
  _aligned_free(lock);
}

namespace {

// Windows raises a stack overflow before the last pages of a thread's
// reservation are reached (a guard page, and the guarantee kept for the
// overflow handler); this much is kept clear of it.
constexpr uintptr_t kStackEndMargin = 64 * 1024;
}  // namespace

// Read from the thread's TEB on every call: one load, where a call into
// kernelbase (VirtualQuery, GetCurrentThreadStackLimits) would cost more than
// the rest of the stack guard.
uintptr_t platform_stack_floor() {
  uintptr_t low = windows_stack_low();
  return low != 0 ? low + kStackEndMargin : 0;
}

namespace {
// The stack guard's memo, one TLS slot per word, both among the TEB's own
// slots or none (allocate_memo_slots): it is read on every match.
DWORD g_memo_frame_slot = TLS_OUT_OF_INDEXES;
DWORD g_memo_levels_slot = TLS_OUT_OF_INDEXES;

// The memo pays where its read is two loads: for slots past the TEB's own,
// two TlsGetValue calls would cost a match about what measuring the stack
// does. Without two of the TEB's own, nothing is remembered.
void allocate_memo_slots() {
  DWORD frame = TlsAlloc();
  DWORD levels = TlsAlloc();
  if (frame < TLS_MINIMUM_AVAILABLE && levels < TLS_MINIMUM_AVAILABLE) {
    g_memo_frame_slot = frame;
    g_memo_levels_slot = levels;
    return;
  }
  for (DWORD slot : {frame, levels})
    if (slot != TLS_OUT_OF_INDEXES) TlsFree(slot);
}
}  // namespace

platform_stack_memo platform_stack_memo_read() {
  // Without the slots nothing is ever remembered: every match is measured.
  if (g_memo_levels_slot == TLS_OUT_OF_INDEXES) return {0, 0};
  platform_tls_pair words = platform_tls_own_values(g_memo_frame_slot, g_memo_levels_slot);
  return {reinterpret_cast<uintptr_t>(words.first), reinterpret_cast<uintptr_t>(words.second)};
}

void platform_stack_memo_write(platform_stack_memo memo) {
  if (g_memo_levels_slot == TLS_OUT_OF_INDEXES) return;
  TlsSetValue(g_memo_frame_slot, reinterpret_cast<void *>(memo.frame));
  TlsSetValue(g_memo_levels_slot, reinterpret_cast<void *>(memo.levels));
}

// Large pages on Windows need a privilege a LabVIEW process does not hold,
// and are taken only at VirtualAlloc: a heap block cannot become one.
size_t platform_huge_page_bytes() { return 0; }
void platform_prefer_huge_pages(void *, size_t) {}

void platform_yield() { SwitchToThread(); }

uint64_t platform_milliseconds() { return GetTickCount64(); }

namespace {
// Read once: the counter's rate is fixed at boot.
LARGE_INTEGER g_counter_rate{};
}  // namespace

uint64_t platform_microseconds() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  if (g_counter_rate.QuadPart == 0) return GetTickCount64() * 1000u;
  uint64_t ticks = static_cast<uint64_t>(now.QuadPart);
  uint64_t rate = static_cast<uint64_t>(g_counter_rate.QuadPart);
  return ticks / rate * 1000000u + ticks % rate * 1000000u / rate;
}

// Parking on a word. WaitOnAddress would do it but needs Windows 8 and a
// DLL beyond the three every Windows has, so the waits live in a table of
// their own: a fixed set of buckets, chosen by the word's address, each a
// slim lock and a list of the threads asleep in it, each of which sleeps on
// a condition variable of its own (on its stack), so that a wake reaches
// exactly the thread it picks. Everything is zero-initialised: nothing to
// create, nothing to destroy.
namespace {
struct parked_thread {
  const void *word;
  parked_thread *next;
  CONDITION_VARIABLE wake;
  bool woken;
};

struct alignas(64) park_bucket {
  SRWLOCK lock;
  parked_thread *first;  // oldest first: the wakes go in arrival order
  parked_thread *last;
};

constexpr unsigned kParkBuckets = 64;
park_bucket g_park_buckets[kParkBuckets];
bool g_lose_wakes = false;

park_bucket &bucket_of(const void *word) {
  auto at = reinterpret_cast<uintptr_t>(word);
  return g_park_buckets[(at >> 3 ^ at >> 9) % kParkBuckets];
}

void unlink_parked(park_bucket &bucket, parked_thread *self) {
  parked_thread *before = nullptr;
  for (parked_thread *p = bucket.first; p != nullptr; before = p, p = p->next) {
    if (p != self) continue;
    (before ? before->next : bucket.first) = p->next;
    if (bucket.last == p) bucket.last = before;
    return;
  }
}
}  // namespace

bool platform_park(const std::atomic<uint32_t> *word, uint32_t expected, uint32_t timeout_us) {
  park_bucket &bucket = bucket_of(word);
  AcquireSRWLockExclusive(&bucket.lock);
  // Compared under the bucket's lock, which a wake takes too: a change made
  // before a wake is seen here, or the wake finds this thread in the list.
  if (word->load(std::memory_order_seq_cst) != expected) {
    ReleaseSRWLockExclusive(&bucket.lock);
    return true;
  }
  parked_thread self{word, nullptr, CONDITION_VARIABLE_INIT, false};
  (bucket.last ? bucket.last->next : bucket.first) = &self;
  bucket.last = &self;
  uint64_t deadline = platform_microseconds() + timeout_us;
  for (;;) {
    if (self.woken) break;
    uint64_t now = platform_microseconds();
    if (now >= deadline) {
      unlink_parked(bucket, &self);
      ReleaseSRWLockExclusive(&bucket.lock);
      return false;
    }
    SleepConditionVariableSRW(&self.wake, &bucket.lock,
                              static_cast<DWORD>((deadline - now + 999) / 1000), 0);
  }
  ReleaseSRWLockExclusive(&bucket.lock);
  return true;
}

void platform_unpark(const std::atomic<uint32_t> *word, platform_wake whom) {
  if (g_lose_wakes) return;
  park_bucket &bucket = bucket_of(word);
  AcquireSRWLockExclusive(&bucket.lock);
  parked_thread *before = nullptr;
  for (parked_thread *p = bucket.first; p != nullptr;) {
    parked_thread *next = p->next;
    if (p->word != word) {
      before = p;
      p = next;
      continue;
    }
    (before ? before->next : bucket.first) = next;
    if (bucket.last == p) bucket.last = before;
    // The sleeper leaves only under the bucket's lock, so its entry stays
    // valid until this lock is released.
    p->woken = true;
    WakeConditionVariable(&p->wake);
    if (whom == platform_wake::one) break;
    p = next;
  }
  ReleaseSRWLockExclusive(&bucket.lock);
}

void platform_heavy_fence() {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (!g_lose_wakes) FlushProcessWriteBuffers();
}

void platform_lose_wakes(bool lose) { g_lose_wakes = lose; }

bool platform_attach() {
  QueryPerformanceFrequency(&g_counter_rate);
  allocate_memo_slots();
  return true;
}

void platform_detach() {
  for (DWORD *slot : {&g_memo_levels_slot, &g_memo_frame_slot}) {
    if (*slot != TLS_OUT_OF_INDEXES) TlsFree(*slot);
    *slot = TLS_OUT_OF_INDEXES;
  }
}

void *platform_main_program() { return GetModuleHandleA(nullptr); }

void *platform_module_symbol(void *module, const char *name) {
  if (module == nullptr) return nullptr;
  // GetProcAddress searches the module's own export table only, which is
  // what "the module defines it" means here.
  return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void *platform_loaded_runtime() {
  // The full run-time first, then the run-time of a built application.
  if (HMODULE runtime = GetModuleHandleA("lvrt.dll")) return runtime;
  return GetModuleHandleA("lvffrt.dll");
}

void platform_fatal(const char *text) {
  // The same line as on Linux, for a console or a test harness: the box
  // itself may have no one to see it.
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err != nullptr && err != INVALID_HANDLE_VALUE) {
    DWORD written;
    WriteFile(err, "Fatal Error: ", 13, &written, nullptr);
    WriteFile(err, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
    WriteFile(err, "\n", 1, &written, nullptr);
  }
  MessageBoxA(nullptr, text, "Fatal Error", MB_TASKMODAL | MB_ICONERROR | MB_OK);
  ExitProcess(1);
}
