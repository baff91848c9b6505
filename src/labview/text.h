// LabVIEW strings that PCRE must read as zero-terminated texts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zorvat.h"

// Grows *text by one byte and stores a zero after its last character, leaving
// its count (and so what the caller sees) unchanged; *terminated then points
// at the bytes. A null handle is the empty text and is left null: creating a
// handle here would hand LabVIEW memory to nobody. Returns the manager's
// code.
int32_t lv_terminate(StringHandle *text, const char **terminated);

// A group name to look up: its bytes and their count (the lookups read it
// only up to a zero in it, as PCRE's read a C string).
struct lv_name {
  const char *bytes;
  size_t length;
};

// A text of at most kShortTextBytes (a group name's limit in PCRE) is read
// where it is, counted instead of terminated: the caller's string is not
// touched and no manager call is made. A longer one is grown in place as
// lv_terminate does. A null handle is the empty name. The same codes as
// lv_terminate.
constexpr int32_t kShortTextBytes = 32;
int32_t lv_name_of(StringHandle *text, lv_name *name);

// The bytes and byte count of a LabVIEW string, read in place; a null handle
// has no bytes and length 0.
struct lv_view {
  const uint8_t *bytes;
  int32_t length;
};

inline lv_view lv_view_of(StringHandle text) {
  if (text == nullptr) return {nullptr, 0};
  return {(*text)->bytes, (*text)->count};
}
