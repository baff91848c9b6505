#include "engine/heap.h"

#include "engine/pcre.h"

void *heap_alloc(size_t bytes) { return pcre_malloc(bytes); }

void heap_free(void *block) {
  if (block != nullptr) pcre_free(block);
}

bool heap_replace(void **block, size_t bytes) {
  heap_free(*block);
  *block = heap_alloc(bytes);
  return *block != nullptr;
}

bool heap_checked_size(int32_t count, size_t element_size, size_t *bytes) {
  if (count < 0) return false;
  uint64_t size = static_cast<uint64_t>(count) * element_size;
  if (size > UINT32_MAX) return false;
  *bytes = static_cast<size_t>(size);
  return true;
}
