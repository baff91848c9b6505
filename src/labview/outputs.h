// Writing LabVIEW-owned outputs: every LabVIEW string and one-dimensional
// array starts with its int32 element count.
#pragma once

#include <cstdint>

#include "labview/manager.h"

// LabVIEW may pass an empty array or string as a null handle. An output
// passed by value that arrives null is left alone: a handle made here would
// never reach the caller, and its count cannot be written.
template <typename Handle>
inline void lv_set_count(Handle handle, int32_t count) {
  if (handle != nullptr) (*handle)->count = count;
}

template <typename Handle>
inline int32_t lv_count(Handle handle) {
  return handle == nullptr ? 0 : (*handle)->count;
}

// What an entry point does with its own block of output handles when a
// call ends early: one plain function per kind of ending, over the block.
using output_action = void (*)(void *outputs);

// Resizes an output to `count` elements; a null output stays null and
// counts as done.
template <typename Handle>
inline int32_t lv_resize_output(int32_t type_code, Handle *handle, int32_t count) {
  if (*handle == nullptr) return count < 0 ? kLvArgError : 0;
  return lv_resize(type_code, handle, count);
}

inline uint8_t *lv_data(StringHandle handle) { return (*handle)->bytes; }
inline uint8_t *lv_data(ByteArrayHandle handle) { return (*handle)->elements; }
inline int32_t *lv_data(Int32ArrayHandle handle) { return (*handle)->elements; }

// Emptying writes the count only; the block is neither shrunk nor freed.
template <typename Handle>
inline void lv_empty(Handle handle) {
  lv_set_count(handle, 0);
}

// The output_action of a block that is one string.
inline void lv_empty_string_output(void *outputs) {
  lv_empty(*static_cast<StringHandle *>(outputs));
}

// Resizes *handle to `length` bytes, copies them from `bytes` and sets the
// count; returns the manager's code, leaving the count alone on failure.
template <typename Handle>
inline int32_t lv_put_bytes(Handle *handle, const uint8_t *bytes, int32_t length) {
  int32_t rc = lv_resize_output(kLvTypeUInt8, handle, length);
  if (rc != 0 || *handle == nullptr) return rc;
  if (length > 0) lv_move_block(bytes, lv_data(*handle), length);
  lv_set_count(*handle, length);
  return 0;
}

// Two-dimensional int32 arrays: rows, then columns, then the elements.
inline int32_t *lv_data(Int32Array2DHandle handle) { return (*handle)->elements; }

inline void lv_set_dimensions(Int32Array2DHandle handle, int32_t rows, int32_t columns) {
  if (handle == nullptr) return;
  (*handle)->dimensions[0] = rows;
  (*handle)->dimensions[1] = columns;
}

// The elements the block holds now, and so may be written without a resize.
inline int64_t lv_elements(Int32Array2DHandle handle) {
  if (handle == nullptr) return 0;
  return int64_t{(*handle)->dimensions[0]} * (*handle)->dimensions[1];
}

// Empty is 0 x 0; as for one dimension, only the sizes are written.
inline void lv_empty(Int32Array2DHandle handle) { lv_set_dimensions(handle, 0, 0); }

inline void lv_shrink(int32_t type_code, Int32Array2DHandle *handle) {
  if (lv_elements(*handle) == 0) return;
  if (lv_resize_2d(type_code, handle, 1, 1) == 0) lv_empty(*handle);
}

// An output that holds something is shrunk to one element and emptied; a
// refused resize leaves it as it was and is not reported.
template <typename Handle>
inline void lv_shrink(int32_t type_code, Handle *handle) {
  if (lv_count(*handle) == 0) return;  // null outputs included
  if (lv_resize(type_code, handle, 1) == 0) lv_empty(*handle);
}
