// zorvat_create and zorvat_create2, and the compile they share with zorvat_create_owned.
#include "handles/compile.h"

#include <cstring>

#include "engine/heap.h"
#include "engine/stack_guard.h"
#include "handles/library.h"
#include "handles/record.h"
#include "labview/manager.h"
#include "labview/outputs.h"
#include "labview/report.h"
#include "labview/text.h"

namespace {

// Writes zeros over the bytes after each entry's name, which PCRE's compile
// leaves as they were: the name lookups compare a name's bytes with an
// entry's as far as the name goes. The table lies in the code just compiled,
// which only this record holds.
void clear_entry_padding(compiled_pattern *pattern) {
  const int32_t size = pattern->name_entry_size;
  uint8_t *table = reinterpret_cast<uint8_t *>(pattern->code) +
                   (pattern->name_table - reinterpret_cast<const uint8_t *>(pattern->code));
  for (int32_t i = 0; i < pattern->name_count; i++) {
    uint8_t *name = table + static_cast<size_t>(size) * i + 2;
    size_t used = std::strlen(reinterpret_cast<const char *>(name));
    std::memset(name + used, 0, static_cast<size_t>(size) - 2 - used);
  }
}

}  // namespace

bool compile_pattern(const compile_request &request, zorvat_handle *handle_out,
                     StringHandle pattern, ErrorCluster *cluster) {
  if (cluster->status == kStatusError) return false;
  pattern_record *record = record_create();
  if (record == nullptr) {
    report(code_id::memory_full, request.name, cluster);
    return false;
  }
  record->pattern.compile_options = request.options;
  record->pattern.compile_flags = request.flags;

  const char *text = nullptr;
  int32_t rc = lv_terminate(&pattern, &text);
  if (rc != 0) {
    record_free(record);
    report_code(rc, request.name, cluster);
    return false;
  }

  const char *message = nullptr;
  int offset = 0;
  record->pattern.code =
      pcre_compile2(text, pcre_safe_options(request.options), nullptr, &message, &offset, nullptr);
  if (record->pattern.code == nullptr) {
    record_free(record);
    *handle_out = 0;
    if (!report_compile_error(request.name, message, offset, cluster))
      report(code_id::compile_failed, request.name, message, cluster);
    return false;
  }

  if (request.study) {
    message = nullptr;
    record->pattern.extra = pcre_study(record->pattern.code, 0, &message);
    if (message != nullptr) {
      record_free(record);
      *handle_out = 0;
      report(code_id::study_failed, request.name, message, cluster);
      return false;
    }
  }

  stack_prepare_extra(record->pattern.extra, &record->scratch.run_extra);

  int captures = 0;
  int names = 0;
  int entry_size = 0;
  const unsigned char *table = nullptr;
  rc =
      pcre_fullinfo(record->pattern.code, record->pattern.extra, PCRE_INFO_CAPTURECOUNT, &captures);
  if (rc == 0)
    rc = pcre_fullinfo(record->pattern.code, record->pattern.extra, PCRE_INFO_NAMECOUNT, &names);
  // The name lookups search the table themselves: each pcre_fullinfo call
  // there would cost more than the search.
  if (rc == 0)
    rc = pcre_fullinfo(record->pattern.code, record->pattern.extra, PCRE_INFO_NAMEENTRYSIZE,
                       &entry_size);
  if (rc == 0)
    rc = pcre_fullinfo(record->pattern.code, record->pattern.extra, PCRE_INFO_NAMETABLE, &table);
  if (rc != 0) {
    record_free(record);
    *handle_out = 0;
    report_engine_result(rc, request.name, cluster);
    return false;
  }
  record->pattern.capture_slots = captures + 1;
  record->pattern.name_count = names;
  record->pattern.name_entry_size = entry_size;
  record->pattern.name_table = table;
  clear_entry_padding(&record->pattern);

  if (!record->last.allocate(record->pattern.capture_slots)) {
    record_free(record);
    report(code_id::memory_full, request.name, cluster);
    return false;
  }

  zorvat_handle handle = 0;
  registry_result registered = registry_register(record, &handle);
  if (registered != registry_result::ok) {
    record_free(record);
    *handle_out = 0;
    report_registry_result(registered, request.name, cluster);
    return false;
  }
  *handle_out = handle;
  return true;
}

extern "C" {

ZORVAT_API void ZORVAT_CALL zorvat_create(zorvat_handle *handle_out, StringHandle pattern,
                                          int32_t options, ErrorCluster *error) {
  compile_request request{"zorvat_create", flags_of_options_word(options),
                          options_of_options_word(options),
                          (flags_of_options_word(options) & ZORVAT_NO_STUDY) == 0};
  compile_pattern(request, handle_out, pattern, error);
}

ZORVAT_API void ZORVAT_CALL zorvat_create2(zorvat_handle *handle_out, StringHandle pattern,
                                           int32_t flags, int32_t options, ErrorCluster *error) {
  compile_request request{"zorvat_create2", flags, options, (flags & ZORVAT_NO_STUDY) == 0};
  compile_pattern(request, handle_out, pattern, error);
}

}  // extern "C"
