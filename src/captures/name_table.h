// The compiled pattern's name table, read where the compile left it: the
// searches PCRE's pcre_get_stringnumber and pcre_get_stringtable_entries
// make, without their pcre_fullinfo calls.
#pragma once

#include <cstddef>
#include <cstdint>

struct compiled_pattern;

// An entry: the group number, big-endian in two bytes, then the
// zero-terminated name.
inline int32_t entry_group(const uint8_t *entry) { return (entry[0] << 8) | entry[1]; }
inline const char *entry_name(const uint8_t *entry) {
  return reinterpret_cast<const char *>(entry + 2);
}

// The names below are `length` bytes, read as far as a terminated copy of
// them would be: up to a zero among them, if there is one. They are compared
// with an entry's bytes as far as the name goes, which the zeros after each
// entry's name (compiled_pattern::name_table) make exact.

// The entry for `name`, found by pcre_get_stringnumber's binary search, so
// that a name given several groups under (?J) yields the same one of them;
// null when the pattern has no such name.
const uint8_t *table_entry(const compiled_pattern &pattern, const char *name, size_t length);

// Every entry that carries `name`, first to last in table order, as
// pcre_get_stringtable_entries gives them; both null when there is none.
struct name_entries {
  const uint8_t *first;
  const uint8_t *last;
};
name_entries entries_named(const compiled_pattern &pattern, const char *name, size_t length);
