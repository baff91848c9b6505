// The library's heap is PCRE's: records and buffers come from pcre_malloc and
// go back to pcre_free, the same variables that PCRE allocates compiled
// patterns and study data with. One heap means what PCRE hands us is freed
// the way it was taken even when a host installs its own allocator, and a
// test that installs a failing allocator reaches every allocation at once.
#pragma once

#include <cstddef>
#include <cstdint>

void *heap_alloc(size_t bytes);
void heap_free(void *block);

// Gives *block a fresh buffer of `bytes`, dropping the old one; the contents
// are not carried over (no caller needs them). On failure *block is null.
bool heap_replace(void **block, size_t bytes);

// The byte size of `count` elements of `element_size` bytes, or false when
// the count is negative or the size does not fit in 32 bits: a size that
// wraps would hand PCRE a buffer shorter than it was told.
bool heap_checked_size(int32_t count, size_t element_size, size_t *bytes);
