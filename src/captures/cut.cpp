#include "captures/cut.h"

void split_empty_output(void *outputs) { split_empty(static_cast<split_outputs *>(outputs)); }

int32_t cut_capture(StringHandle *out, lv_view subject, capture_span span) {
  int32_t rc = lv_put_bytes(out, subject.bytes + span.start, span.length());
  if (rc != 0) lv_empty(*out);
  return rc;
}
