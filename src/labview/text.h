// LabVIEW strings that PCRE must read as zero-terminated texts.
#pragma once

#include <cstdint>

#include "zorvat.h"

// Grows *text by one byte and stores a zero after its last character, leaving
// its count (and so what the caller sees) unchanged; *terminated then points
// at the bytes. A null handle is the empty text and is left null: creating a
// handle here would hand LabVIEW memory to nobody. Returns the manager's
// code.
int32_t lv_terminate(StringHandle *text, const char **terminated);

// A text of at most kShortTextBytes (a group name's limit in PCRE) is
// terminated in a buffer of the caller's frame instead: the caller's string
// is not touched and no manager call is made. A longer one is grown in place
// as lv_terminate does. *terminated points at the buffer or at the string's
// bytes; the same codes as lv_terminate.
constexpr int32_t kShortTextBytes = 32;
struct lv_short_text {
  char bytes[kShortTextBytes + 1];
};
int32_t lv_terminate_short(StringHandle *text, lv_short_text *buffer, const char **terminated);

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
