// TLS slots' values read from the thread's own environment block, as
// TlsGetValue reads them, without the call into kernelbase that every match
// would otherwise make for each slot the library keeps.
#pragma once

#include <windows.h>
#include <winternl.h>

#include <cstddef>

// The first TLS_MINIMUM_AVAILABLE slots live in the TEB itself, which the
// thread's segment register (fs on x86, gs on x64) addresses; the others in a
// block the system allocates on a thread's first write to one, and
// TlsGetValue itself reads those. On success TlsGetValue clears the thread's
// last error, and so do these reads: the last error is the 32-bit word after
// the TEB's PEB pointer. Every access is volatile: a TlsSetValue between two
// reads changes what the second must see.
namespace windows_tls_detail {
constexpr size_t kLastError = offsetof(TEB, ProcessEnvironmentBlock) +
                              sizeof(static_cast<TEB *>(nullptr)->ProcessEnvironmentBlock);

inline void clear_last_error() {
#if defined(__x86_64__)
  asm volatile("movl $0, %%gs:%c0" : : "i"(kLastError) : "memory");
#else
  asm volatile("movl $0, %%fs:%c0" : : "i"(kLastError) : "memory");
#endif
}

// A slot below TLS_MINIMUM_AVAILABLE; the last error is left alone.
inline void *own_slot(DWORD slot) {
  void *value;
#if defined(__x86_64__)
  asm volatile("movq %%gs:%c1(,%2,8), %0"
               : "=r"(value)
               : "i"(offsetof(TEB, TlsSlots)), "r"(static_cast<uintptr_t>(slot)));
#else
  asm volatile("movl %%fs:%c1(,%2,4), %0"
               : "=r"(value)
               : "i"(offsetof(TEB, TlsSlots)), "r"(static_cast<uintptr_t>(slot)));
#endif
  return value;
}
}  // namespace windows_tls_detail

struct platform_tls_pair {
  void *first;
  void *second;
};

// Two TlsGetValue calls on slots that are both below TLS_MINIMUM_AVAILABLE
// (the caller made sure): no range checks, and the last error cleared once.
inline platform_tls_pair platform_tls_own_values(DWORD first, DWORD second) {
  windows_tls_detail::clear_last_error();
  return {windows_tls_detail::own_slot(first), windows_tls_detail::own_slot(second)};
}
