#include "match/preparation.h"

#include <cstring>

#include "engine/heap.h"

namespace {

// A buffer of `count` elements replaces the old one; on failure the scratch
// is left with none and a count of 0.
bool replace_buffer(int32_t **buffer, int32_t *current, int32_t count, size_t element_bytes) {
  size_t bytes = 0;
  bool ok = heap_checked_size(count, element_bytes, &bytes) &&
            heap_replace(reinterpret_cast<void **>(buffer), bytes);
  if (!ok) {
    heap_free(*buffer);
    *buffer = nullptr;
    *current = 0;
    return false;
  }
  *current = count;
  return true;
}

}  // namespace

namespace preparation {

__attribute__((noinline)) bool size_dfa_workspace(int32_t wanted, call_scratch *scratch) {
  if (!replace_buffer(&scratch->workspace, &scratch->workspace_count, wanted, sizeof(int32_t)))
    return false;
  // A restart (PCRE_DFA_RESTART) reads what the previous call left here; a
  // fresh workspace must hold nothing PCRE could take for a partial match.
  std::memset(scratch->workspace, 0, sizeof(int32_t) * static_cast<size_t>(wanted));
  return true;
}

__attribute__((noinline)) void drop_workspace(call_scratch *scratch) {
  heap_free(scratch->workspace);
  scratch->workspace = nullptr;
  scratch->workspace_count = 0;
}

__attribute__((noinline)) bool replace_spare(call_scratch *scratch, int32_t slots,
                                             const int32_t *placed) {
  if (scratch->spare_ovector == placed) scratch->spare_ovector = nullptr;  // not the heap's
  return replace_buffer(&scratch->spare_ovector, &scratch->spare_slots, slots, 3 * sizeof(int32_t));
}

}  // namespace preparation
