#include "handles/record.h"

#include <new>

#include "engine/heap.h"

pattern_record *record_create() {
  void *block = heap_alloc(sizeof(pattern_record));
  if (block == nullptr) return nullptr;
  auto *record = new (block) pattern_record{};
  platform_gate_init(&record->gate);
  return record;
}

void record_free(pattern_record *record) {
  heap_free(record->subject_copy);
  heap_free(record->ovector);
  heap_free(record->spare_ovector);
  heap_free(record->plan);
  if (record->extra != nullptr) pcre_free_study(record->extra);
  heap_free(record->workspace);
  if (record->code != nullptr) pcre_free(record->code);
  platform_gate_destroy(&record->gate);
  record->~pattern_record();
  heap_free(record);
}
