#include "labview/text.h"

#include <cstring>

#include "labview/manager.h"
#include "labview/outputs.h"

int32_t lv_terminate(StringHandle *text, const char **terminated) {
  if (*text == nullptr) {
    *terminated = "";
    return 0;
  }
  int32_t length = lv_count(*text);
  // A count of -1 would ask for a zero-byte block and put the zero into the
  // count's own top byte, and PCRE would then read past the block: a count
  // that no string can have is refused before anything is touched.
  if (length < 0 || length == INT32_MAX) return kLvArgError;
  int32_t rc = lv_resize(kLvTypeUInt8, text, length + 1);
  if (rc != 0) return rc;
  lv_data(*text)[length] = 0;
  *terminated = reinterpret_cast<const char *>(lv_data(*text));
  return 0;
}

int32_t lv_name_of(StringHandle *text, lv_name *name) {
  const char *bytes = "";
  int32_t length = 0;
  if (*text != nullptr) {
    length = lv_count(*text);
    bytes = reinterpret_cast<const char *>(lv_data(*text));
    if (length < 0 || length > kShortTextBytes) {
      int32_t rc = lv_terminate(text, &bytes);
      if (rc != 0) return rc;
    }
  }
  // Counted, not copied into a terminated buffer: the lookup's wide loads of
  // bytes just stored there waited for the stores to reach the cache, which
  // cost more than the rest of a named retrieval.
  name->bytes = bytes;
  name->length = static_cast<size_t>(length);
  return 0;
}
