// The library's load and unload on Windows: DllMain calls down into attach
// and detach.
#include <windows.h>

#include "handles/library.h"

// A failed attach fails the LoadLibrary, so LabVIEW never calls a library
// without its lock and registry.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  switch (reason) {
    case DLL_PROCESS_ATTACH: return library_attach() ? TRUE : FALSE;
    case DLL_PROCESS_DETACH: library_detach(); return TRUE;
    default: return TRUE;
  }
}
