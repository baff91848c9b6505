// A program that links the library's objects instead of loading zorvat.dll
// gets no DllMain call; attach and detach around main as the loader would.
#include <cstdio>
#include <cstdlib>

#include "handles/library.h"

namespace {

struct process_attach {
  process_attach() {
    if (!library_attach()) {
      std::fputs("library_attach failed\n", stderr);
      std::exit(1);
    }
  }
  ~process_attach() { library_detach(); }
} g_process_attach;

}  // namespace
