// Windows: semaphore lock, slim reader/writer gate, stack limits, DllMain,
// module lookup through the loader, fatal message box.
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

// The lock is the semaphore handle itself; platform_lock is never defined.
namespace {
HANDLE as_semaphore(platform_lock *lock) { return reinterpret_cast<HANDLE>(lock); }
}  // namespace

platform_lock *platform_lock_create() {
  // Unnamed, default security, one holder at a time.
  HANDLE semaphore = CreateSemaphoreA(nullptr, 1, 1, nullptr);
  return reinterpret_cast<platform_lock *>(semaphore);
}

bool platform_lock_take(platform_lock *lock, uint32_t timeout_ms) {
  if (lock == nullptr) return false;
  return WaitForSingleObject(as_semaphore(lock), timeout_ms) == WAIT_OBJECT_0;
}

void platform_lock_release(platform_lock *lock) {
  ReleaseSemaphore(as_semaphore(lock), 1, nullptr);
}

void platform_lock_destroy(platform_lock *lock) {
  if (lock != nullptr) CloseHandle(as_semaphore(lock));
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
