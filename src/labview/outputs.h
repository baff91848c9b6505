// Writing LabVIEW-owned outputs: every LabVIEW string and one-dimensional
// array starts with its int32 element count.
#pragma once

#include <cstdint>

#include "labview/manager.h"

template <typename Handle>
inline void lv_set_count(Handle handle, int32_t count) {
  (*handle)->count = count;
}

template <typename Handle>
inline int32_t lv_count(Handle handle) {
  return (*handle)->count;
}

inline uint8_t *lv_data(StringHandle handle) { return (*handle)->bytes; }
inline uint8_t *lv_data(ByteArrayHandle handle) { return (*handle)->elements; }
inline int32_t *lv_data(Int32ArrayHandle handle) { return (*handle)->elements; }

// Emptying writes the count only; the block is neither shrunk nor freed.
template <typename Handle>
inline void lv_empty(Handle handle) {
  lv_set_count(handle, 0);
}

// Resizes *handle to `length` bytes, copies them from `bytes` and sets the
// count; returns the manager's code, leaving the count alone on failure.
template <typename Handle>
inline int32_t lv_put_bytes(Handle *handle, const uint8_t *bytes, int32_t length) {
  int32_t rc = lv_resize(kLvTypeUInt8, handle, length);
  if (rc != 0) return rc;
  if (length > 0) lv_move_block(bytes, lv_data(*handle), length);
  lv_set_count(*handle, length);
  return 0;
}

// An output that holds something is shrunk to one element and emptied; a
// refused resize leaves it as it was and is not reported.
template <typename Handle>
inline void lv_shrink(int32_t type_code, Handle *handle) {
  if (lv_count(*handle) == 0) return;
  if (lv_resize(type_code, handle, 1) == 0) lv_empty(*handle);
}
