#include "handles/record.h"

#include "engine/heap.h"

void record_free(pattern_record *record) {
  heap_free(record->subject_copy);
  heap_free(record->ovector);
  if (record->extra != nullptr) pcre_free_study(record->extra);
  heap_free(record->workspace);
  pcre_free(record->code);
  heap_free(record);
}
