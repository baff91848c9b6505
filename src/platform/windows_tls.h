// A TLS slot's value read from the thread's own environment block, as
// TlsGetValue reads it, without the call into kernelbase that every match
// would otherwise make for each slot the library keeps.
#pragma once

#include <windows.h>
#include <winternl.h>

#include <cstddef>

// TlsGetValue for a slot TlsAlloc gave out. The first TLS_MINIMUM_AVAILABLE
// slots live in the TEB itself, which the thread's segment register (fs on
// x86, gs on x64) addresses; the others in a block the system allocates on a
// thread's first write to one, and TlsGetValue itself reads those. On
// success TlsGetValue clears the thread's last error, and so does this: the
// last error is the 32-bit word after the TEB's PEB pointer. Both accesses
// are volatile: a TlsSetValue between two reads changes what the second
// must see.
inline void *platform_tls_value(DWORD slot) {
  if (slot >= TLS_MINIMUM_AVAILABLE) return TlsGetValue(slot);
  constexpr size_t kLastError = offsetof(TEB, ProcessEnvironmentBlock) +
                                sizeof(static_cast<TEB *>(nullptr)->ProcessEnvironmentBlock);
  void *value;
#if defined(__x86_64__)
  asm volatile("movl $0, %%gs:%c0" : : "i"(kLastError) : "memory");
  asm volatile("movq %%gs:%c1(,%2,8), %0"
               : "=r"(value)
               : "i"(offsetof(TEB, TlsSlots)), "r"(static_cast<uintptr_t>(slot)));
#else
  asm volatile("movl $0, %%fs:%c0" : : "i"(kLastError) : "memory");
  asm volatile("movl %%fs:%c1(,%2,4), %0"
               : "=r"(value)
               : "i"(offsetof(TEB, TlsSlots)), "r"(static_cast<uintptr_t>(slot)));
#endif
  return value;
}
