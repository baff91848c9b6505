// Windows: semaphore lock behind an interlocked fast path, condition-variable gate, stack limits,
// thread numbers, module lookup through the loader, fatal message box.
#include <windows.h>

#include <cstddef>
#include <cstring>
#include <new>

#include "platform/benaphore.h"
#include "platform/platform.h"
#include "platform/thread_numbers.h"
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

// The gate's hand-over: a count of posts behind a slim reader/writer lock
// and a condition variable. No kernel object and nothing to destroy, so a
// hundred thousand handles cost no system resources; it is only ever
// touched when two calls meet on one handle.
namespace {
struct windows_handover {
  SRWLOCK lock;
  CONDITION_VARIABLE posted;
  LONG count;
};
static_assert(sizeof(windows_handover) <= sizeof(platform_gate::opaque), "gate too small");
windows_handover *as_handover(platform_gate *gate) {
  return reinterpret_cast<windows_handover *>(gate->opaque);
}
}  // namespace

void platform_gate_init(platform_gate *gate) {
  windows_handover *h = as_handover(gate);
  InitializeSRWLock(&h->lock);
  InitializeConditionVariable(&h->posted);
  h->count = 0;
}

void platform_gate_wait(platform_gate *gate) {
  windows_handover *h = as_handover(gate);
  AcquireSRWLockExclusive(&h->lock);
  while (h->count == 0) SleepConditionVariableSRW(&h->posted, &h->lock, INFINITE, 0);
  h->count--;
  ReleaseSRWLockExclusive(&h->lock);
}

void platform_gate_post(platform_gate *gate) {
  windows_handover *h = as_handover(gate);
  AcquireSRWLockExclusive(&h->lock);
  h->count++;
  // Woken under the lock: once the waiter is through, the record and the
  // gate in it may be freed, so nothing here may touch them after release.
  WakeConditionVariable(&h->posted);
  ReleaseSRWLockExclusive(&h->lock);
}

void platform_gate_destroy(platform_gate *) {}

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

namespace {
// The thread's number + 1 in a TLS slot of our own, 0 before its first
// call; DLL_THREAD_DETACH gives it back.
DWORD g_number_slot = TLS_OUT_OF_INDEXES;

// The number a thread gets at its first call, kept in its slot.
unsigned claim_thread_number() {
  unsigned number = thread_numbers::claim();
  TlsSetValue(g_number_slot, reinterpret_cast<void *>(uintptr_t{number} + 1));
  return number;
}

// The number without a slot of the TEB's own: out of the path every handle
// call takes.
__attribute__((noinline)) unsigned thread_number_beyond_teb() {
  // Without a TLS slot a number could never come back: numbers that may
  // be shared instead, from the thread identifier (multiples of four).
  if (g_number_slot == TLS_OUT_OF_INDEXES)
    return kPlatformThreadNumbers + static_cast<unsigned>(GetCurrentThreadId() >> 2);
  auto kept = reinterpret_cast<uintptr_t>(TlsGetValue(g_number_slot));
  return kept != 0 ? static_cast<unsigned>(kept - 1) : claim_thread_number();
}
}  // namespace

unsigned platform_thread_slot() {
  // One test for both rarer cases: TLS_OUT_OF_INDEXES lies past the TEB's
  // own slots too.
  DWORD slot = g_number_slot;
  if (slot >= TLS_MINIMUM_AVAILABLE) return thread_number_beyond_teb();
  auto kept = reinterpret_cast<uintptr_t>(platform_tls_own_value(slot));
  return kept != 0 ? static_cast<unsigned>(kept - 1) : claim_thread_number();
}

void platform_thread_detach() {
  if (g_number_slot == TLS_OUT_OF_INDEXES) return;
  auto kept = reinterpret_cast<uintptr_t>(platform_tls_value(g_number_slot));
  if (kept != 0) thread_numbers::give_back(static_cast<unsigned>(kept - 1));
  TlsSetValue(g_number_slot, nullptr);
}

void platform_yield() { SwitchToThread(); }

uint64_t platform_milliseconds() { return GetTickCount64(); }

bool platform_attach() {
  g_number_slot = TlsAlloc();
  allocate_memo_slots();
  return true;
}

void platform_detach() {
  for (DWORD *slot : {&g_number_slot, &g_memo_levels_slot, &g_memo_frame_slot}) {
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
