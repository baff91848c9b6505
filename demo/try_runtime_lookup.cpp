// The build tree's zorvat-try: the stand-in is loaded under the name the
// library's lookup finds by itself.
#include "try_runtime.h"

void *try_runtime_module() { return nullptr; }
