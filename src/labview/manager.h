// The LabVIEW manager functions, found at run time in the LabVIEW
// run-time module. Every change to a LabVIEW-owned string or array goes
// through here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zorvat.h"

// NumericArrayResize type codes.
constexpr int32_t kLvTypeUInt8 = 5;
constexpr int32_t kLvTypeInt32 = 3;
// An array of handles: the unsigned integer of a pointer's size (uL in
// 32-bit LabVIEW, uQ in 64-bit).
constexpr int32_t kLvTypePointer = sizeof(void *) == 8 ? 8 : 7;

// LabVIEW's manager codes that the library itself produces.
constexpr int32_t kLvArgError = 1;    // mgArgErr
constexpr int32_t kLvMemoryFull = 2;  // mFullErr

// Resizes the one-dimensional array whose handle lives at handle_address to
// hold `count` elements; 0 on success, else the manager's code. A negative
// count is refused here with mgArgErr: it must never reach the manager,
// which would read it as a huge unsigned size.
int32_t lv_resize(int32_t type_code, void *handle_address, int32_t count);

// The same for a two-dimensional array of rows * columns elements; the
// dimension sizes are the caller's to write. A product past what an int32
// element count holds is refused with mFullErr before the manager sees it:
// it would wrap.
int32_t lv_resize_2d(int32_t type_code, void *handle_address, int32_t rows, int32_t columns);

// A new handle of `bytes` bytes (DSNewHandle), its contents undefined; null
// when the manager has no memory for it.
void *lv_new_handle(size_t bytes);

// Gives a handle back to the manager (DSDisposeHandle).
void lv_dispose_handle(void *handle);

void lv_move_block(const void *source, void *destination, size_t bytes);

// Replaces the string's contents with the formatted text; the manager's
// result is not examined.
void lv_format(StringHandle text, const char *format, const char *a, const char *b, const char *c);

// "offset %d" into a 64-byte buffer.
void lv_format_offset(char *buffer, int32_t offset);
