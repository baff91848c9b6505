#include "captures/cut.h"

#include "labview/outputs.h"

int32_t cut_capture(StringHandle *out, lv_view subject, capture_span span) {
  int32_t rc = lv_put_bytes(out, subject.bytes + span.start, span.length());
  if (rc != 0) lv_empty(*out);
  return rc;
}

void split_empty(split_outputs *out) {
  lv_empty(out->before);
  lv_empty(out->capture);
  lv_empty(out->after);
}

int32_t split_at(split_outputs *out, lv_view subject, capture_span span) {
  int32_t rc = lv_put_bytes(&out->capture, subject.bytes + span.start, span.length());
  if (rc == 0) rc = lv_put_bytes(&out->before, subject.bytes, span.start);
  if (rc == 0) rc = lv_put_bytes(&out->after, subject.bytes + span.end, subject.length - span.end);
  if (rc != 0) split_empty(out);
  return rc;
}

int32_t split_whole_into_before(split_outputs *out, lv_view subject) {
  return lv_put_bytes(&out->before, subject.bytes, subject.length);
}
