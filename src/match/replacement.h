// zorvat_replace's replacement text: parsed once per call into pieces kept
// in the record, then written out for each match.
#pragma once

#include <cstdint>

#include "labview/text.h"

struct compiled_pattern;
struct pattern_record;

enum class plan_status { ok, invalid, no_memory };

struct plan_result {
  plan_status status;
  int32_t fault_offset;  // invalid: where the faulty item's $ stands
  int32_t plan_ints;     // ok: the int32 of the plan in use
};

// Parses `replacement` against the pattern of `record` into record->scratch.plan:
// $n and ${n} (group n), ${name}, $$, and literal runs. A group the pattern
// does not have, a $ followed by anything else, and an unclosed ${ are
// invalid.
plan_result plan_replacement(pattern_record *record, lv_view replacement);

// The bytes one match puts in place of itself, piece by piece: call `put`
// with (bytes, length) for each, in order.
class replacement_writer {
 public:
  replacement_writer() = default;
  replacement_writer(const pattern_record *record, int32_t plan_ints, lv_view replacement,
                     lv_view subject);

  // Calls put(bytes, length) for each piece of the match's replacement,
  // pairs and result as PCRE gave them; a put that returns nonzero ends the
  // writing with its code.
  template <typename Put>
  int32_t write(const int32_t *pairs, int32_t result, Put put) const {
    for (const int32_t *piece = plan_; piece != end_; piece += kPieceInts) {
      const uint8_t *bytes = nullptr;
      int32_t count = piece[0] == kLiteralPiece ? literal(piece, &bytes)
                                                : capture(piece, pairs, result, &bytes);
      if (count > 0) {
        int32_t rc = put(bytes, count);
        if (rc != 0) return rc;
      }
    }
    return 0;
  }

  static constexpr int32_t kLiteralPiece = 0;
  static constexpr int32_t kPieceInts = 3;

 private:
  int32_t literal(const int32_t *piece, const uint8_t **bytes) const {
    *bytes = replacement_.bytes + piece[1];
    return piece[2];
  }
  int32_t capture(const int32_t *piece, const int32_t *pairs, int32_t result,
                  const uint8_t **bytes) const;

  const int32_t *plan_ = nullptr;
  const int32_t *end_ = nullptr;
  lv_view replacement_{};
  lv_view subject_{};
  // Read only for a name of several groups: held as the one pointer, the
  // table's two values would take registers from every piece's loop.
  const compiled_pattern *pattern_ = nullptr;
};
