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

// What a refused resize in the middle of a split leaves. The handle's
// functions empty all three, so that a split is whole or absent; the
// one-shot match keeps the outputs finished so far, each of which it
// completes before it begins the next.
enum class split_refused { empty_all, keep_finished };

// Before, capture and after, each resized once to its final length and
// filled straight from the subject. Returns 0 or the manager's code.
template <typename Handle>
int32_t split_at(three_way<Handle> *out, lv_view subject, capture_span span,
                 split_refused refused) {
  int32_t rc = lv_put_bytes(&out->before, subject.bytes, span.start);
  if (rc == 0) rc = lv_put_bytes(&out->capture, subject.bytes + span.start, span.length());
  if (rc == 0) rc = lv_put_bytes(&out->after, subject.bytes + span.end, subject.length - span.end);
  if (rc != 0 && refused == split_refused::empty_all) split_empty(out);
  return rc;
}

// How the capture and after outputs are emptied when the whole subject goes
// back into before. After a match that found nothing (the matching
// functions, the one-shot match) an output that held something is shrunk
// to one element, giving its memory back as every matching function does
// with its outputs after a failed match; a retrieval only ever writes the
// count, as it does on every failure.
enum class emptied_by { shrinking, count_only };

// The no-match split: all of the subject in before, capture and after
// emptied, so that the three still join to the subject. When before cannot
// take it, nothing is written and the manager's code is returned.
template <typename Handle>
int32_t give_back_subject(three_way<Handle> *out, lv_view subject, emptied_by emptied) {
  int32_t rc = lv_put_bytes(&out->before, subject.bytes, subject.length);
  if (rc != 0) return rc;
  if (emptied == emptied_by::shrinking) {
    lv_shrink(kLvTypeUInt8, &out->capture);
    lv_shrink(kLvTypeUInt8, &out->after);
  } else {
    lv_empty(out->capture);
    lv_empty(out->after);
  }
  return 0;
}
