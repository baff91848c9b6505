// Cutting a capture out of a subject into LabVIEW outputs: as one string,
// or as the subject split into before, capture and after.
#pragma once

#include <cstdint>

#include "captures/bounds.h"
#include "labview/outputs.h"
#include "labview/text.h"
#include "zorvat.h"

// The capture's bytes into *out; on a refused resize its count is 0 and the
// manager's code is returned.
int32_t cut_capture(StringHandle *out, lv_view subject, capture_span span);

// The three outputs of a split: byte arrays for the handle's functions,
// strings for the one-shot match.
template <typename Handle>
struct three_way {
  Handle before;
  Handle capture;
  Handle after;
};
using split_outputs = three_way<ByteArrayHandle>;

template <typename Handle>
void split_empty(three_way<Handle> *out) {
  lv_empty(out->before);
  lv_empty(out->capture);
  lv_empty(out->after);
}

// The output_action of a block that is a split_outputs.
void split_empty_output(void *outputs);

// Before, capture and after, each resized once to its final length and
// filled straight from the subject, in that order; the first refused resize
// ends the split there, the outputs before it finished. Returns 0 or the
// manager's code.
template <typename Handle>
__attribute__((always_inline)) inline int32_t put_split(three_way<Handle> *out, lv_view subject,
                                                        capture_span span) {
  int32_t rc = lv_put_bytes(&out->before, subject.bytes, span.start);
  if (rc == 0) rc = lv_put_bytes(&out->capture, subject.bytes + span.start, span.length());
  if (rc == 0) rc = lv_put_bytes(&out->after, subject.bytes + span.end, subject.length - span.end);
  return rc;
}

// The handle's functions' split: whole or absent, a refused resize empties
// all three. This and put_split are always inlined: they are the matching
// entry points' output, which the Windows builds (without link-time
// optimisation) otherwise called out of line, the outputs built in memory
// for the call.
template <typename Handle>
__attribute__((always_inline)) inline int32_t split_at(three_way<Handle> *out, lv_view subject,
                                                       capture_span span) {
  int32_t rc = put_split(out, subject, span);
  if (rc != 0) split_empty(out);
  return rc;
}

// The split after a match that found nothing: all of the subject in before,
// so that the three still join to the subject, and capture and after, when
// they hold something, shrunk to one element and emptied, giving their
// memory back as every matching function does with its outputs after a
// failed match. When before cannot take the subject, nothing is written and
// the manager's code is returned. Always inlined, as split_at is: called
// out of line, it too would have the outputs built in memory on every call.
template <typename Handle>
__attribute__((always_inline)) inline int32_t give_back_subject(three_way<Handle> *out,
                                                                lv_view subject) {
  int32_t rc = lv_put_bytes(&out->before, subject.bytes, subject.length);
  if (rc != 0) return rc;
  lv_shrink(kLvTypeUInt8, &out->capture);
  lv_shrink(kLvTypeUInt8, &out->after);
  return 0;
}
