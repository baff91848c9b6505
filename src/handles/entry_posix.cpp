// The library's load and unload on Linux: the ELF constructor and
// destructor call down into attach and detach.
#include "handles/library.h"

// A constructor cannot fail a dlopen; a failed attach leaves the library
// without lock and registry, which every entry point reports instead of
// touching them.
__attribute__((constructor)) static void zorvat_process_attach() { library_attach(); }
__attribute__((destructor)) static void zorvat_process_detach() { library_detach(); }
