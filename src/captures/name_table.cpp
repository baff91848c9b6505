#include "captures/name_table.h"

#include <cstring>

#include "handles/record.h"

const uint8_t *table_entry(const compiled_pattern &pattern, const char *name) {
  int32_t bottom = 0;
  int32_t top = pattern.name_count;
  while (top > bottom) {
    int32_t middle = (top + bottom) / 2;
    const uint8_t *entry = pattern.name_table + pattern.name_entry_size * middle;
    int order = std::strcmp(name, entry_name(entry));
    if (order == 0) return entry;
    if (order > 0)
      bottom = middle + 1;
    else
      top = middle;
  }
  return nullptr;
}

name_entries entries_named(const compiled_pattern &pattern, const char *name) {
  const uint8_t *found = table_entry(pattern, name);
  if (found == nullptr) return {nullptr, nullptr};
  // The table is sorted by name: the entries that share it stand around
  // the one the search found.
  const int32_t size = pattern.name_entry_size;
  const uint8_t *first = found;
  while (first > pattern.name_table && std::strcmp(name, entry_name(first - size)) == 0)
    first -= size;
  const uint8_t *last = found;
  const uint8_t *last_entry = pattern.name_table + size * (pattern.name_count - 1);
  while (last < last_entry && std::strcmp(name, entry_name(last + size)) == 0) last += size;
  return {first, last};
}
