// Every code the library writes into an error cluster, with its status and
// message, in one table: the reporting code reads it, and tests hold the
// public header's constants and the guide's table of codes against it.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint8_t kStatusError = 1;
constexpr uint8_t kStatusWarning = 0;

// The library's own reports. PCRE's results have rows of their own, found
// by engine_result_entry.
enum class code_id : uint8_t {
  compile_failed,       // PCRE's compile message, with the offset
  study_failed,         // PCRE's study message
  not_a_handle,         //
  memory_full,          //
  bad_string,           // a string input with a negative count
  lock_timeout,         //
  subject_copy_failed,  //
  no_subject,           // retrieval from a match that kept no subject
  empty_subject,        // the kept subject was empty
  bad_index,            // capture faults, in the order they are checked
  unset_group,          //
  past_end,             //
  reversed,             //
  one_shot_unset,       // the one-shot's own code for an unset group
  one_shot_bad_index,   // the one-shot's warning for an index out of range
  no_match_error,       // retrieval after a failed match
  no_match_warning,     // the same with ZORVAT_NOMATCH_WARNING
  unknown_result,       // a PCRE result no row describes
  early_start,          // the all-matches loop: \K made a match start before its search
  bad_replacement,      // zorvat_replace's replacement, with the offset of its fault
};

struct code_entry {
  code_id id;
  uint8_t status;
  int32_t code;
  // The text after "name: ", or null for the bare name (or, where the row
  // says so, a text that only PCRE can give).
  const char *message;
  // The public header's constant for the code, or null.
  const char *constant;
  // Who writes it: a function's name when only that function does.
  const char *raised_by;
  // For the guide and LabVIEW's error file: what happened, and what to do.
  const char *meaning;
  const char *remedy;
};

const code_entry &code_entry_of(code_id id);

// The row for PCRE's result `result` (0 or negative).
const code_entry &engine_result_entry(int32_t result);

// The whole table, for the tests that hold it against the header and the
// guide: the library's rows, then one row per PCRE result from 0 down.
struct code_table {
  const code_entry *rows;
  size_t count;
};
code_table library_code_table();
code_table engine_code_table();
