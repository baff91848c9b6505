// Windows: semaphore lock behind an interlocked fast path, slim reader/writer gate, stack limits,
// DllMain, module lookup through the loader, fatal message box.
#include <windows.h>

#include <cstddef>
#include <cstring>

#include "handles/lifecycle.h"
#include "platform/platform.h"
#include "zorvat.h"

// LabVIEW lays its clusters out differently on the two Windows targets; a
// header change that breaks the caller's layout must not build.
#if defined(_WIN64)
static_assert(sizeof(ErrorCluster) == 16 && offsetof(ErrorCluster, code) == 4 &&
                  offsetof(ErrorCluster, source) == 8,
              "64-bit LabVIEW aligns the error cluster naturally");
#else
static_assert(sizeof(ErrorCluster) == 9 && offsetof(ErrorCluster, code) == 1 &&
                  offsetof(ErrorCluster, source) == 5,
              "32-bit LabVIEW packs the error cluster without gaps");
#endif

// The lock is a semaphore with an interlocked fast path in front of it (a
// benaphore): a wait on a Windows semaphore is a kernel call (under wine a
// server round trip), while the registry lock is nearly always free. The
// state word holds the locked bit and, above it, the number of waiters. A
// release that finds waiters hands the lock over through the semaphore; a
// waiter whose time-out expires withdraws, unless a hand-over is already on
// its way to it, which it then takes.
struct alignas(64) platform_lock {
  volatile LONG state;  // bit 0: locked; bits 1 and up: waiters
  HANDLE semaphore;     // counts hand-overs; unnamed, default security
};

namespace {
constexpr LONG kLocked = 1;
constexpr LONG kWaiter = 2;

bool exchange(platform_lock *lock, LONG expected, LONG wanted) {
  return InterlockedCompareExchange(&lock->state, wanted, expected) == expected;
}
}  // namespace

platform_lock *platform_lock_create() {
  auto *lock = static_cast<platform_lock *>(_aligned_malloc(sizeof(platform_lock), 64));
  if (lock == nullptr) return nullptr;
  lock->state = 0;
  lock->semaphore = CreateSemaphoreA(nullptr, 0, 0x7FFFFFFF, nullptr);
  if (lock->semaphore == nullptr) {
    _aligned_free(lock);
    return nullptr;
  }
  return lock;
}

bool platform_lock_take(platform_lock *lock, uint32_t timeout_ms) {
  if (lock == nullptr) return false;
  for (;;) {
    LONG state = lock->state;
    if ((state & kLocked) == 0) {
      if (exchange(lock, state, state | kLocked)) return true;
    } else if (exchange(lock, state, state + kWaiter)) {
      break;
    }
  }
  if (WaitForSingleObject(lock->semaphore, timeout_ms) == WAIT_OBJECT_0) return true;
  for (;;) {
    LONG state = lock->state;
    if (state >= kWaiter) {
      if (exchange(lock, state, state - kWaiter)) return false;
    } else {
      // Every waiter's claim has been answered with a hand-over: one of
      // them is ours, and the lock with it.
      WaitForSingleObject(lock->semaphore, INFINITE);
      return true;
    }
  }
}

void platform_lock_release(platform_lock *lock) {
  for (;;) {
    LONG state = lock->state;
    if (state >= kWaiter) {
      // Still locked, for the waiter the semaphore wakes.
      if (exchange(lock, state, state - kWaiter)) {
        ReleaseSemaphore(lock->semaphore, 1, nullptr);
        return;
      }
    } else if (exchange(lock, state, state & ~kLocked)) {
      return;
    }
  }
}

void platform_lock_destroy(platform_lock *lock) {
  if (lock == nullptr) return;
  CloseHandle(lock->semaphore);
  _aligned_free(lock);
}

// The gate is a slim reader/writer lock taken exclusively: no allocation,
// nothing to destroy, and an uncontended acquire is one atomic operation.
static_assert(sizeof(SRWLOCK) <= sizeof(platform_gate::opaque), "gate too small");

namespace {
SRWLOCK *as_srwlock(platform_gate *gate) { return reinterpret_cast<SRWLOCK *>(gate->opaque); }
}  // namespace

void platform_gate_init(platform_gate *gate) { InitializeSRWLock(as_srwlock(gate)); }
void platform_gate_enter(platform_gate *gate) { AcquireSRWLockExclusive(as_srwlock(gate)); }
void platform_gate_leave(platform_gate *gate) { ReleaseSRWLockExclusive(as_srwlock(gate)); }
void platform_gate_destroy(platform_gate *) {}

namespace {

// Windows raises a stack overflow before the last pages of a thread's
// reservation are reached (a guard page, and the guarantee kept for the
// overflow handler); this much is kept clear of it.
constexpr uintptr_t kStackEndMargin = 64 * 1024;

// The lowest usable address of this thread's stack, found once per thread:
// the reservation the stack grows down into begins at the allocation base
// of any address on it.
uintptr_t stack_floor() {
  static thread_local uintptr_t floor = 0;
  static thread_local bool known = false;
  if (!known) {
    known = true;
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(&region, &region, sizeof region) == sizeof region)
      floor = reinterpret_cast<uintptr_t>(region.AllocationBase) + kStackEndMargin;
  }
  return floor;
}

}  // namespace

uintptr_t platform_stack_floor() { return stack_floor(); }

// Thread identifiers are multiples of four, handed out densely.
unsigned platform_thread_slot() { return static_cast<unsigned>(GetCurrentThreadId() >> 2); }

// A failed attach fails the LoadLibrary, so LabVIEW never calls a library
// without its lock and registry.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  switch (reason) {
    case DLL_PROCESS_ATTACH: return library_attach() ? TRUE : FALSE;
    case DLL_PROCESS_DETACH: library_detach(); return TRUE;
    default: return TRUE;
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
