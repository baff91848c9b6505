#include "match/replacement.h"

#include <cstring>

#include "captures/name_table.h"
#include "engine/heap.h"
#include "handles/record.h"

namespace {

// A piece is three int32: its kind, then two values.
//   literal: offset in the replacement, byte count
//   group:   group number, unused
//   named:   first entry of the name in PCRE's name table, entry count
//            (duplicate names: the first of them that took part counts)
enum piece_kind : int32_t { kLiteral = replacement_writer::kLiteralPiece, kGroup, kNamed };

// PCRE's longest group name.
constexpr int32_t kMaxName = 32;

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }
bool is_name_byte(uint8_t c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Every $ item is one piece, with at most one literal run before it, and
// one run may follow the last: the plan never needs more.
int64_t most_pieces(lv_view text) {
  int64_t dollars = 0;
  for (int32_t i = 0; i < text.length; i++) dollars += text.bytes[i] == '$';
  return 2 * dollars + 1;
}

bool size_plan(pattern_record *record, int64_t pieces) {
  int64_t ints = pieces * replacement_writer::kPieceInts;
  if (ints > INT32_MAX) return false;
  // The plan only grows, so that a loop of calls allocates nothing.
  if (record->scratch.plan != nullptr && record->scratch.plan_count >= ints) return true;
  size_t bytes = 0;
  if (!heap_checked_size(static_cast<int32_t>(ints), sizeof(int32_t), &bytes) ||
      !heap_replace(reinterpret_cast<void **>(&record->scratch.plan), bytes)) {
    record->scratch.plan = nullptr;
    record->scratch.plan_count = 0;
    return false;
  }
  record->scratch.plan_count = static_cast<int32_t>(ints);
  return true;
}

class parser {
 public:
  parser(pattern_record *record, lv_view text)
      : record_(record), text_(text), out_(record->scratch.plan) {}

  plan_result run() {
    int32_t literal_from = 0;
    int32_t at = 0;
    while (at < text_.length) {
      if (text_.bytes[at] != '$') {
        at++;
        continue;
      }
      put(kLiteral, literal_from, at - literal_from);
      int32_t dollar = at;
      if (!item(&at)) return {plan_status::invalid, dollar, 0};
      literal_from = at;
    }
    put(kLiteral, literal_from, at - literal_from);
    return {plan_status::ok, 0, 0};
  }

  const int32_t *end() const { return out_; }

 private:
  void put(int32_t kind, int32_t a, int32_t b) {
    if (kind == kLiteral && b == 0) return;
    out_[0] = kind;
    out_[1] = a;
    out_[2] = b;
    out_ += replacement_writer::kPieceInts;
  }

  uint8_t byte(int32_t at) const { return at < text_.length ? text_.bytes[at] : 0; }

  // The item whose $ is at *at; on success *at is past it.
  bool item(int32_t *at) {
    int32_t i = *at + 1;
    uint8_t c = byte(i);
    if (i < text_.length && c == '$') {
      put(kLiteral, i, 1);
      *at = i + 1;
      return true;
    }
    if (i < text_.length && is_digit(c)) {
      int32_t group = 0;
      if (!number(&i, &group)) return false;
      put(kGroup, group, 0);
      *at = i;
      return true;
    }
    if (i < text_.length && c == '{') {
      i++;
      if (i < text_.length && is_digit(byte(i))) {
        int32_t group = 0;
        if (!number(&i, &group) || i >= text_.length || byte(i) != '}') return false;
        put(kGroup, group, 0);
      } else if (!name(&i)) {
        return false;
      }
      *at = i + 1;
      return true;
    }
    return false;
  }

  // All the digits from *at on, as a group the pattern has.
  bool number(int32_t *at, int32_t *group) {
    int64_t value = 0;
    int32_t i = *at;
    for (; i < text_.length && is_digit(byte(i)); i++)
      if (value <= INT32_MAX) value = value * 10 + (byte(i) - '0');
    *at = i;
    if (value >= record_->pattern.capture_slots) return false;
    *group = static_cast<int32_t>(value);
    return true;
  }

  // A name from *at on, closed by }; *at ends on the brace.
  bool name(int32_t *at) {
    int32_t i = *at;
    int32_t n = 0;
    for (; i < text_.length && is_name_byte(byte(i)); i++) {
      if (n == kMaxName) return false;  // no group can have it
      n++;
    }
    if (n == 0 || i >= text_.length || byte(i) != '}') return false;
    const compiled_pattern &pattern = record_->pattern;
    name_entries named = entries_named(pattern, reinterpret_cast<const char *>(text_.bytes + *at),
                                       static_cast<size_t>(n));
    if (named.first == nullptr) return false;
    if (named.first == named.last) {
      put(kGroup, entry_group(named.first), 0);
    } else {
      int32_t size = pattern.name_entry_size;
      put(kNamed, static_cast<int32_t>((named.first - pattern.name_table) / size),
          static_cast<int32_t>((named.last - named.first) / size + 1));
    }
    *at = i;
    return true;
  }

  pattern_record *record_;
  lv_view text_;
  int32_t *out_;
};

}  // namespace

plan_result plan_replacement(pattern_record *record, lv_view replacement) {
  if (!size_plan(record, most_pieces(replacement))) return {plan_status::no_memory, 0, 0};
  parser p(record, replacement);
  plan_result result = p.run();
  result.plan_ints = static_cast<int32_t>(p.end() - record->scratch.plan);
  return result;
}

replacement_writer::replacement_writer(const pattern_record *record, int32_t plan_ints,
                                       lv_view replacement, lv_view subject)
    : plan_(record->scratch.plan),
      end_(record->scratch.plan + plan_ints),
      replacement_(replacement),
      subject_(subject),
      pattern_(&record->pattern) {}

int32_t replacement_writer::capture(const int32_t *piece, const int32_t *pairs, int32_t result,
                                    const uint8_t **bytes) const {
  int32_t group = piece[1];
  if (piece[0] == kNamed) {
    // The first of the name's groups that took part; none inserts nothing.
    const int32_t size = pattern_->name_entry_size;
    const uint8_t *entry = pattern_->name_table + int64_t{piece[1]} * size;
    group = -1;
    for (int32_t i = 0; i < piece[2]; i++, entry += size) {
      int32_t number = entry_group(entry);
      if (number < result && pairs[2 * number] >= 0) {
        group = number;
        break;
      }
    }
    if (group < 0) return 0;
  }
  // Pairs past PCRE's result took no part.
  if (group >= result) return 0;
  int32_t start = pairs[2 * group];
  int32_t end = pairs[2 * group + 1];
  if (start < 0 || end < start || end > subject_.length) return 0;
  *bytes = subject_.bytes + start;
  return end - start;
}
