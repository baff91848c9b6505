// The capture bounds checks and the no-match report, shared by every
// function that cuts a capture out of a subject.
#pragma once

#include <cstdint>

#include "zorvat.h"

struct pattern_record;

enum class capture_fault { none, bad_index, unset, past_end, reversed };

struct capture_span {
  int32_t start;
  int32_t end;
  int32_t length() const { return end - start; }
};

// The pair's own checks, in order: the group took part, it ends within the
// subject, and it does not end before it starts. The last is ours: \K inside
// a lookahead makes PCRE report such a pair, and its negative length must
// never reach a resize or a copy.
capture_fault check_pair(int32_t start, int32_t end, int32_t subject_length);

// The index check against ovector_slots, then check_pair on the pair it
// names; *span holds the pair when the result is none.
capture_fault check_capture(const pattern_record *record, int32_t index, int32_t subject_length,
                            capture_span *span);

// Status 1, code -65307, "name: message".
void report_capture_fault(capture_fault fault, const char *name, ErrorCluster *cluster);

// After a failed match: an error (-65303), or a warning (65303) when
// ZORVAT_NOMATCH_WARNING was given at compile or at the latest match.
void report_no_match(const pattern_record *record, const char *name, ErrorCluster *cluster);
