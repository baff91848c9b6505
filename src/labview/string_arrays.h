// LabVIEW arrays of strings, written as a loop goes. The array is an array
// of pointer-sized handles, resized with NumericArrayResize like any other;
// each element is a string handle of its own, which belongs to the array:
// whoever shrinks the array disposes the strings past its new size, and a
// string the array does not hold yet is made with DSNewHandle.
#pragma once

#include <cstdint>

#include "labview/manager.h"
#include "labview/outputs.h"

// The element access growing_output uses, for one and two dimensions.
inline StringHandle *lv_data(StringArrayHandle handle) { return (*handle)->elements; }
inline StringHandle *lv_data(StringArray2DHandle handle) { return (*handle)->elements; }

inline void lv_set_dimensions(StringArray2DHandle handle, int32_t rows, int32_t columns) {
  if (handle == nullptr) return;
  (*handle)->dimensions[0] = rows;
  (*handle)->dimensions[1] = columns;
}
inline void lv_empty(StringArray2DHandle handle) { lv_set_dimensions(handle, 0, 0); }

// The strings the array holds: every element below its size is a string
// handle, or null.
inline int64_t lv_elements(StringArrayHandle handle) { return lv_count(handle); }
inline int64_t lv_elements(StringArray2DHandle handle) {
  if (handle == nullptr) return 0;
  return int64_t{(*handle)->dimensions[0]} * (*handle)->dimensions[1];
}

inline int32_t lv_units_held(StringArrayHandle handle, int32_t) { return lv_count(handle); }
inline int32_t lv_units_held(StringArray2DHandle handle, int32_t unit) {
  return static_cast<int32_t>(lv_elements(handle) / unit);
}
inline int32_t lv_resize_units(StringArrayHandle *handle, int32_t units, int32_t) {
  return lv_resize(kLvTypePointer, handle, units);
}
inline int32_t lv_resize_units(StringArray2DHandle *handle, int32_t units, int32_t unit) {
  return lv_resize_2d(kLvTypePointer, handle, units, unit);
}
inline StringHandle *lv_data_at(StringArrayHandle handle, int32_t units, int32_t) {
  return lv_data(handle) + units;
}
inline StringHandle *lv_data_at(StringArray2DHandle handle, int32_t units, int32_t unit) {
  return lv_data(handle) + int64_t{units} * unit;
}
inline void lv_set_units(StringArrayHandle handle, int32_t units, int32_t) {
  lv_set_count(handle, units);
}
inline void lv_set_units(StringArray2DHandle handle, int32_t units, int32_t unit) {
  lv_set_dimensions(handle, units, unit);
}

// The strings of an output array, one after another: the array grows in
// units (a row of a two-dimensional array, one string of a one-dimensional
// one) as growing_output grows it. At every moment the array's elements up
// to `owned_` are string handles or null and everything else is not a
// handle, so that whatever ends the call, every string is either within the
// size the array is left with or disposed.
template <typename Handle>
class string_cells {
 public:
  string_cells() = default;
  // The array as it comes in: its strings are reused where they are.
  explicit string_cells(Handle *handle)
      : handle_(handle), owned_(static_cast<int32_t>(lv_elements(*handle))) {}

  // Before the first string: `unit` strings a unit, the first growth of an
  // empty array `first` units.
  void begin(int32_t unit, int32_t first) {
    units_ = growing_output<Handle>(handle_, unit, first, 0);
  }

  // Room for one more unit, whose strings put() then writes in order: 0, or
  // the manager's code.
  int32_t open_unit() {
    StringHandle *at = nullptr;
    return units_.extend(1, &at);
  }

  // The next string: a copy of `length` bytes.
  int32_t put(const uint8_t *bytes, int32_t length) {
    if (*handle_ == nullptr) return 0;  // only counted
    int32_t i = written_++;
    StringHandle *cell = lv_data(*handle_) + i;
    if (i < owned_ && *cell != nullptr) {
      int32_t rc = lv_resize(kLvTypeUInt8, cell, length);
      if (rc != 0) return rc;
    } else {
      void *made = lv_new_handle(sizeof(int32_t) + static_cast<size_t>(length));
      if (made == nullptr) return kLvMemoryFull;
      *cell = static_cast<StringHandle>(made);
      if (i >= owned_) owned_ = i + 1;
    }
    if (length > 0) lv_copy_bytes(bytes, (**cell)->bytes, length);
    (**cell)->count = length;
    return 0;
  }

  int32_t units() const { return units_.length(); }

  // The array at the size written: the strings past it disposed, then the
  // block resized.
  int32_t finish() {
    dispose_from(written_);
    return units_.finish();
  }

  // Every string disposed and the array empty; the block is left its size.
  void clear() {
    dispose_from(0);
    lv_empty(*handle_);
  }

  // As clear, and a block that held strings is shrunk to one element; a
  // refused resize leaves it its size and is not reported.
  void release() {
    bool held = lv_elements(*handle_) > 0;
    clear();
    if (held && lv_resize_units(handle_, 1, 1) == 0) lv_empty(*handle_);
  }

 private:
  void dispose_from(int32_t first) {
    if (*handle_ == nullptr) return;
    StringHandle *cells = lv_data(*handle_);
    for (int32_t i = first; i < owned_; i++)
      if (cells[i] != nullptr) lv_dispose_handle(cells[i]);
    if (owned_ > first) owned_ = first;
  }

  Handle *handle_ = nullptr;
  int32_t owned_ = 0;    // elements that are string handles or null
  int32_t written_ = 0;  // strings put
  growing_output<Handle> units_;
};
