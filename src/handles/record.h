// One compiled pattern and the state of its latest match.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/pcre.h"
#include "platform/platform.h"
#include "zorvat.h"

struct pattern_record {
  pcre *code;               // never null in a registered record
  pcre_extra *extra;        // study data, or null
  pcre_extra run_extra;     // a copy of it carrying each match's recursion limit
  int32_t capture_slots;    // capturing groups + 1
  int32_t ovector_slots;    // slots of three int32 that ovector holds now
  int32_t *ovector;         // 3 * ovector_slots int32, or null
  int32_t unset_pairs;      // the last pairs of ovector known to hold -1
  int32_t matched;          // 1 after a successful match
  int32_t name_count;       // named groups
  int32_t subject_kept;     // 1 when the latest match kept its subject
  uint8_t *subject_copy;    // that subject, or null
  int32_t subject_length;   // its byte count
  int32_t *workspace;       // DFA workspace, or null
  int32_t workspace_count;  // int32 in workspace
  int32_t compile_options;  // PCRE options of code
  int32_t compile_flags;    // library flags given at compile
  int32_t exec_options;     // PCRE options of the latest match
  int32_t exec_flags;       // library flags of the latest match
  int32_t *spare_ovector;   // the all-matches loop's second ovector, or null
  int32_t spare_slots;      // slots of three int32 it holds
  int32_t *plan;            // zorvat_replace's parsed replacement, or null
  int32_t plan_count;       // int32 it holds

  // How calls on the handle take turns (not part of the match state): the
  // calls that hold the record, the one inside and those waiting their turn,
  // plus kRecordClosing once it is unregistered; and the gate through which
  // a leaving call lets the next one in.
  std::atomic<uint32_t> holds;
  platform_gate gate;
};

constexpr uint32_t kRecordClosing = 0x80000000u;

// A fresh record: match state cleared, gate ready. Returns null when the
// heap is exhausted.
pattern_record *record_create();

// Frees the record and every buffer it holds, PCRE's through PCRE's own
// release functions. Nothing may hold it any more.
void record_free(pattern_record *record);

// What the latest match left of its subject. A match that keeps an empty
// subject allocates nothing, so a record that never kept anything else has
// no buffer; one that did keeps its buffer, now holding 0 bytes.
enum class kept_subject { none, without_buffer, buffer };
inline kept_subject kept_subject_of(const pattern_record *record) {
  if (record->subject_kept == 0) return kept_subject::none;
  return record->subject_copy == nullptr ? kept_subject::without_buffer : kept_subject::buffer;
}

// The library flags that count for this record: compile's or the latest
// match's.
inline int32_t record_flags(const pattern_record *record) {
  return record->compile_flags | record->exec_flags;
}

// Bits 28 to 31 of a one-word options argument, as library flags: the shift
// copies the sign, so bit 31 sets every flag bit from 3 up.
inline int32_t flags_of_options_word(int32_t word) { return word >> ZORVAT_OPTION_FLAGS_SHIFT; }
inline int32_t options_of_options_word(int32_t word) {
  return word & ((int32_t{1} << ZORVAT_OPTION_FLAGS_SHIFT) - 1);
}
