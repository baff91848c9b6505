#include "labview/text.h"

#include "labview/manager.h"
#include "labview/outputs.h"

int32_t lv_terminate(StringHandle *text, const char **terminated) {
  if (*text == nullptr) {
    *terminated = "";
    return 0;
  }
  int32_t length = lv_count(*text);
  int32_t rc = length < INT32_MAX ? lv_resize(kLvTypeUInt8, text, length + 1) : kLvArgError;
  if (rc != 0) return rc;
  lv_data(*text)[length] = 0;
  *terminated = reinterpret_cast<const char *>(lv_data(*text));
  return 0;
}
