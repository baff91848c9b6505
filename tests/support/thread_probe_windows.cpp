// The library's objects in a DLL of their own, with its DllMain, for what a
// test program that links the objects cannot see: what the library's attach
// gave the platform layer in the process it was loaded into. It exports the
// stack guard's floor and its memo, as the DLL's own code reads them.
#include "platform/platform.h"

extern "C" __declspec(dllexport) uintptr_t probe_stack_floor() { return platform_stack_floor(); }
extern "C" __declspec(dllexport) void probe_stack_memo_write(uintptr_t frame, uintptr_t levels) {
  platform_stack_memo_write({frame, levels});
}
extern "C" __declspec(dllexport) void probe_stack_memo_read(platform_stack_memo *memo) {
  *memo = platform_stack_memo_read();
}
