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

int32_t lv_terminate_short(StringHandle *text, lv_short_text *buffer, const char **terminated) {
  if (*text == nullptr) {
    *terminated = "";
    return 0;
  }
  int32_t length = lv_count(*text);
  if (length < 0 || length > kShortTextBytes) return lv_terminate(text, terminated);
  std::memcpy(buffer->bytes, lv_data(*text), static_cast<size_t>(length));
  buffer->bytes[length] = 0;
  *terminated = buffer->bytes;
  return 0;
}
