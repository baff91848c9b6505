// Writing LabVIEW-owned outputs: every LabVIEW string and one-dimensional
// array starts with its int32 element count.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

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

// Below this a piece of text is stored here: a call into LabVIEW for each
// short piece would cost more than its bytes. Longer runs go through
// MoveBlock, out of line so that the loops that copy stay small.
constexpr int32_t kLvDirectCopyBytes = 64;

__attribute__((noinline)) inline void lv_move_block_apart(const uint8_t *bytes, uint8_t *to,
                                                          int32_t count) {
  lv_move_block(bytes, to, static_cast<size_t>(count));
}

inline void lv_copy_bytes(const uint8_t *bytes, uint8_t *to, int32_t count) {
  if (count < kLvDirectCopyBytes)
    std::memcpy(to, bytes, static_cast<size_t>(count));
  else
    lv_move_block_apart(bytes, to, count);
}

// Resizes *handle to `length` bytes, copies them from `bytes` and sets the
// count; returns the manager's code, leaving the count alone on failure.
template <typename Handle>
inline int32_t lv_put_bytes(Handle *handle, const uint8_t *bytes, int32_t length) {
  if (*handle == nullptr) return length < 0 ? kLvArgError : 0;
  int32_t rc = lv_resize(kLvTypeUInt8, handle, length);
  if (__builtin_expect(rc != 0, 0)) return rc;
  // A handle that was not null is not null after a resize that succeeded:
  // NumericArrayResize makes a handle only for a null one and otherwise
  // resizes the block the handle names. Read once after the resize: the
  // copy cannot move the handle, and a local the manager never saw need not
  // be read again after it. The count goes in before the copy, so that
  // nothing is live across MoveBlock.
  Handle resized = *handle;
  (*resized)->count = length;
  if (length > 0) lv_move_block(bytes, lv_data(resized), length);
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

// The units a growing output counts in: bytes of a string, rows of
// `unit` int32 of a two-dimensional array.
inline int32_t lv_units_held(StringHandle handle, int32_t) { return lv_count(handle); }
inline int32_t lv_units_held(Int32Array2DHandle handle, int32_t unit) {
  return static_cast<int32_t>(lv_elements(handle) / unit);
}
inline int32_t lv_resize_units(StringHandle *handle, int32_t units, int32_t) {
  return lv_resize(kLvTypeUInt8, handle, units);
}
inline int32_t lv_resize_units(Int32Array2DHandle *handle, int32_t units, int32_t unit) {
  return lv_resize_2d(kLvTypeInt32, handle, units, unit);
}
inline uint8_t *lv_data_at(StringHandle handle, int32_t units, int32_t) {
  return lv_data(handle) + units;
}
inline int32_t *lv_data_at(Int32Array2DHandle handle, int32_t units, int32_t unit) {
  return lv_data(handle) + int64_t{units} * unit;
}
inline void lv_set_units(StringHandle handle, int32_t units, int32_t) {
  lv_set_count(handle, units);
}
inline void lv_set_units(Int32Array2DHandle handle, int32_t units, int32_t unit) {
  lv_set_dimensions(handle, units, unit);
}

// An output written as a loop goes: the block grows geometrically, one
// resize per doubling, and is resized to the final size once at the end. A
// block that arrives holding elements takes that many without a resize (a
// diagram that feeds the output back in never grows it); a null output is
// only counted.
template <typename Handle>
class growing_output {
 public:
  using element = typename std::remove_reference<decltype(*lv_data(Handle{}))>::type;

  growing_output() = default;
  // `unit`: elements per unit. The first growth of an empty block asks for
  // `first` units, and none for fewer than `floor`.
  growing_output(Handle *handle, int32_t unit, int32_t first, int32_t floor)
      : handle_(handle),
        unit_(unit),
        first_(first),
        floor_(floor),
        capacity_(lv_units_held(*handle, unit)) {}

  int32_t length() const { return length_; }

  // Room for `more` units after those written: 0 with *at where they go
  // (null for a null output), or the manager's code that ends the call.
  int32_t extend(int32_t more, element **at) {
    if (more > capacity_ - length_) {
      int32_t rc = grow(more);
      if (rc != 0) return rc;
    }
    *at = *handle_ != nullptr ? lv_data_at(*handle_, length_, unit_) : nullptr;
    length_ += more;
    return 0;
  }

  int32_t finish() {
    if (*handle_ == nullptr) return 0;
    int32_t rc = lv_resize_units(handle_, length_, unit_);
    if (rc == 0) lv_set_units(*handle_, length_, unit_);
    return rc;
  }

 private:
  int32_t grow(int32_t more) {
    int64_t needed = int64_t{length_} + more;
    if (*handle_ == nullptr) {
      // Nothing is written, so there is no block; only the length counts.
      if (needed > INT32_MAX) return kLvMemoryFull;
      capacity_ = INT32_MAX;
      return 0;
    }
    // No more units fit in an int32 element count.
    int64_t most = INT32_MAX / unit_;
    if (needed > most) return kLvMemoryFull;
    int64_t wanted = capacity_ == 0 ? first_ : int64_t{capacity_} * 2;
    if (wanted < floor_) wanted = floor_;
    if (wanted < needed) wanted = needed;
    if (wanted > most) wanted = most;
    int32_t rc = lv_resize_units(handle_, static_cast<int32_t>(wanted), unit_);
    if (rc == 0) capacity_ = static_cast<int32_t>(wanted);
    return rc;
  }

  Handle *handle_ = nullptr;
  int32_t unit_ = 1;
  int32_t first_ = 0;
  int32_t floor_ = 0;
  int32_t capacity_ = 0;
  int32_t length_ = 0;
};
