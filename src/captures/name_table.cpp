#include "captures/name_table.h"

#include <cstring>

#include "handles/record.h"

namespace {

// strcmp's order of the terminated name against an entry's name, as PCRE's
// compile orders the table: the first byte that differs decides, and a name
// that is all of the entry's first `length` bytes is the entry's name when
// the entry's next byte is its zero, else it comes before. The entry's bytes
// are read up to that next one, so the name must be shorter than the
// entry's field. Exact for a name without a zero, and for one whose zero is
// followed by zeros only, as the padding after each entry's zero is
// (the compile clears it).
int name_order(const char *name, size_t length, const uint8_t *entry) {
  const char *other = entry_name(entry);
  int order = std::memcmp(name, other, length);
  if (order != 0) return order;
  return other[length] == 0 ? 0 : -1;
}

// pcre_get_stringnumber's binary search. A name with a nonzero byte after a
// zero is found by no entry here: the padding has zeros where it has that
// byte.
const uint8_t *search(const compiled_pattern &pattern, const char *name, size_t length) {
  // The field holds the longest name and its zero: a longer name is none of
  // the table's.
  if (length + 3 > static_cast<size_t>(pattern.name_entry_size)) return nullptr;
  int32_t bottom = 0;
  int32_t top = pattern.name_count;
  while (top > bottom) {
    int32_t middle = (top + bottom) / 2;
    const uint8_t *entry = pattern.name_table + pattern.name_entry_size * middle;
    int order = name_order(name, length, entry);
    if (order == 0) return entry;
    if (order > 0)
      bottom = middle + 1;
    else
      top = middle;
  }
  return nullptr;
}

struct found_name {
  const uint8_t *entry;
  size_t length;  // of the name as searched
};

// The search, and on a miss the search for the name before its first zero:
// a terminated copy of the name would end there. A name found at once needs
// no look for a zero.
found_name find_name(const compiled_pattern &pattern, const char *name, size_t length) {
  const uint8_t *entry = search(pattern, name, length);
  if (entry != nullptr) return {entry, length};
  const void *zero = std::memchr(name, 0, length);
  if (zero == nullptr) return {nullptr, 0};
  size_t cut = static_cast<size_t>(static_cast<const char *>(zero) - name);
  return {search(pattern, name, cut), cut};
}

}  // namespace

const uint8_t *table_entry(const compiled_pattern &pattern, const char *name, size_t length) {
  return find_name(pattern, name, length).entry;
}

name_entries entries_named(const compiled_pattern &pattern, const char *name, size_t length) {
  found_name found = find_name(pattern, name, length);
  if (found.entry == nullptr) return {nullptr, nullptr};
  length = found.length;
  // The table is sorted by name: the entries that share it stand around
  // the one the search found.
  const int32_t size = pattern.name_entry_size;
  const uint8_t *first = found.entry;
  while (first > pattern.name_table && name_order(name, length, first - size) == 0) first -= size;
  const uint8_t *last = found.entry;
  const uint8_t *last_entry = pattern.name_table + size * (pattern.name_count - 1);
  while (last < last_entry && name_order(name, length, last + size) == 0) last += size;
  return {first, last};
}
