// The calling thread's stack reservation read from its own environment
// block, where the system keeps it, without a call into kernelbase.
#pragma once

#include <windows.h>
#include <winternl.h>

#include <cstddef>
#include <cstdint>

// The TEB opens with the NT_TIB, whose StackBase is the top of the stack (one
// past its highest byte). DeallocationStack, the base of the whole
// reservation the stack grows down into, is the TEB's last word before its
// TLS slots (0xE0C on x86, 0x1478 on x64). GetCurrentThreadStackLimits
// answers with these two. The NT_TIB's StackLimit is no floor: it is the
// lowest committed page and moves down as the stack grows.
namespace windows_stack_detail {
constexpr size_t kDeallocationStack = offsetof(TEB, TlsSlots) - sizeof(void *);
static_assert(kDeallocationStack == (sizeof(void *) == 8 ? 0x1478 : 0xE0C),
              "the TEB's DeallocationStack");
constexpr size_t kStackBase = offsetof(NT_TIB, StackBase);
static_assert(kStackBase == sizeof(void *), "the NT_TIB's StackBase");

// The thread's segment register (fs on x86, gs on x64) addresses its TEB.
// Volatile: a fiber switch changes both words under the same thread, so no
// read may be merged with an earlier one.
template <size_t kOffset>
inline uintptr_t teb_word() {
  uintptr_t value;
#if defined(__x86_64__)
  asm volatile("movq %%gs:%c1, %0" : "=r"(value) : "i"(kOffset));
#else
  asm volatile("movl %%fs:%c1, %0" : "=r"(value) : "i"(kOffset));
#endif
  return value;
}
}  // namespace windows_stack_detail

// The lowest address of the calling thread's stack reservation, 0 on a
// thread whose stack the system did not allocate.
inline uintptr_t windows_stack_low() {
  return windows_stack_detail::teb_word<windows_stack_detail::kDeallocationStack>();
}

// One past the highest address of the calling thread's stack.
inline uintptr_t windows_stack_high() {
  return windows_stack_detail::teb_word<windows_stack_detail::kStackBase>();
}
