// Cutting a capture out of a subject into LabVIEW outputs: as one string,
// or as the subject split into before, capture and after.
#pragma once

#include <cstdint>

#include "captures/bounds.h"
#include "labview/text.h"
#include "zorvat.h"

// The capture's bytes into *out; on a refused resize its count is 0 and the
// manager's code is returned.
int32_t cut_capture(StringHandle *out, lv_view subject, capture_span span);

struct split_outputs {
  ByteArrayHandle before;
  ByteArrayHandle capture;
  ByteArrayHandle after;
};

void split_empty(split_outputs *out);

// Capture, before and after, each resized once to its final length and
// filled from the subject. A refused resize empties all three and returns
// the manager's code.
int32_t split_at(split_outputs *out, lv_view subject, capture_span span);

// The whole subject into before; 0 or the manager's code, in which case
// nothing has been written.
int32_t split_whole_into_before(split_outputs *out, lv_view subject);
