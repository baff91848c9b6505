// The library's objects in a DLL of their own, with its DllMain, for what a
// test program that links the objects cannot see: the calls the loader makes
// when a thread ends. It exports the calling thread's number, and the stack
// guard's floor as the DLL's own code reads it.
#include "platform/platform.h"

extern "C" __declspec(dllexport) unsigned probe_thread_number() { return platform_thread_slot(); }
extern "C" __declspec(dllexport) uintptr_t probe_stack_floor() { return platform_stack_floor(); }
