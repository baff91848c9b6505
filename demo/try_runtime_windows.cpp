// The Windows archives' zorvat-try: its stand-in run-time carries a name of
// its own (ZORVAT_TRY_RUNTIME), so that nothing in the archive's try folder
// passes for LabVIEW's lvrt.dll; the library is told where it is.
#include <windows.h>

#include "try_runtime.h"

void *try_runtime_module() { return GetModuleHandleA(ZORVAT_TRY_RUNTIME); }
