// zorvat_close.
#include "handles/lease.h"

extern "C" {

ZORVAT_API void ZORVAT_CALL zorvat_close(zorvat_handle handle, ErrorCluster *error) {
  report_registry_result(release_handle(handle), "zorvat_close", error);
}

}  // extern "C"
