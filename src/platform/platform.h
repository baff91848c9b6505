// The operating-system seams: everything above this header is the same on
// Windows and Linux.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// The platform's own setup, the first step of the library's attach, and its
// teardown, the last step of its detach. False when the platform cannot
// serve the library.
bool platform_attach();
void platform_detach();

// A lock that any thread may wait on with a time-out. Uncontended takes must
// stay cheap: no clock read and no kernel call.
struct platform_lock;

platform_lock *platform_lock_create();
// False when the lock was not obtained within timeout_ms, or lock is null.
bool platform_lock_take(platform_lock *lock, uint32_t timeout_ms);
void platform_lock_release(platform_lock *lock);
void platform_lock_destroy(platform_lock *lock);

// The size of the huge pages platform_prefer_huge_pages asks for, or 0
// where it asks for none (then memory gains nothing from starting on a
// boundary of one).
size_t platform_huge_page_bytes();

// Asks that [start, start + bytes), memory of the library's heap starting on
// a boundary of platform_huge_page_bytes(), be backed by huge pages where
// the system offers them to a process without privileges (Linux's
// transparent huge pages); elsewhere, and when the system declines,
// nothing changes. Best before the memory is first touched, when its pages
// can be huge from the start; what it holds stays as it was either way.
void platform_prefer_huge_pages(void *start, size_t bytes);

// Gives the processor to another thread that is ready to run, if any.
void platform_yield();

// A monotonic clock in milliseconds, for deadlines.
uint64_t platform_milliseconds();
// A monotonic clock in microseconds, for waits shorter than the
// millisecond clock's tick (which is 10 to 16 ms on Windows).
uint64_t platform_microseconds();

// Sleeping on a word: the waits of a handle's turn. No allocation and no
// system resource per word, so that every handle can have one.
//
// Sleeps while *word holds `expected`, for at most timeout_us (rounded up
// to the system's timer: the thread's timer slack on Linux, milliseconds on
// Windows): the compare and the sleep are one step against platform_unpark,
// so a wake given after the word changed is not missed. May return early
// for no reason. False when the time ran out.
bool platform_park(const std::atomic<uint32_t> *word, uint32_t expected, uint32_t timeout_us);
enum class platform_wake { one, all };
// Wakes one or all of the threads parked on word.
void platform_unpark(const std::atomic<uint32_t> *word, platform_wake whom);

// The rare side of a store-then-load handshake whose frequent side has no
// fence instruction, only a compiler barrier: makes every thread of the
// process execute a full fence, so that after it either this thread sees
// the other's store or the other sees this thread's (membarrier on Linux,
// FlushProcessWriteBuffers on Windows). Where the system offers no such
// service it is an ordinary full fence, and the frequent side may then miss
// this thread's store: whoever relies on it must bound what that costs.
void platform_heavy_fence();

// Test seam: true makes platform_heavy_fence's process-wide part and
// platform_unpark do nothing, as on a system whose fence is a stub, so
// that the tests can show what a lost wake costs. Only while no thread
// parks or wakes.
void platform_lose_wakes(bool lose);

// A pause inside a spin-wait: the processor's hint where it has one.
inline void platform_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__arm__) || defined(__aarch64__)
  __asm__ __volatile__("yield" ::: "memory");
#else
  std::atomic_signal_fence(std::memory_order_seq_cst);
#endif
}

// The lowest address of the calling thread's stack that a call may still
// use (above its guard), or 0 when that cannot be told.
uintptr_t platform_stack_floor();

// Two words the calling thread keeps for the stack guard: the frame it
// measured last and the recursion limit it found there, so that a caller
// matching again from the same frame is not measured again. Both read 0 on
// a thread that has written none.
struct platform_stack_memo {
  uintptr_t frame;
  uintptr_t levels;
};
platform_stack_memo platform_stack_memo_read();
void platform_stack_memo_write(platform_stack_memo memo);

// Module lookup for the LabVIEW manager functions. Modules are opaque
// handles: a dlopen handle on Linux, an HMODULE on Windows.
void *platform_main_program();
// The symbol `name` defined by `module` itself, or null.
void *platform_module_symbol(void *module, const char *name);
// An already loaded LabVIEW run-time module, or null.
void *platform_loaded_runtime();

// Shows the LabVIEW binding's fatal text and ends the process with code 1.
[[noreturn]] void platform_fatal(const char *text);
