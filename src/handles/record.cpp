#include "handles/record.h"

#include <cstring>
#include <new>

#include "engine/heap.h"

pattern_record *record_create() {
  void *block = heap_alloc(sizeof(pattern_record));
  if (block == nullptr) return nullptr;
  return new (block) pattern_record{};
}

void record_free(pattern_record *record) {
  record->last.release();
  heap_free(record->scratch.spare_ovector);
  heap_free(record->scratch.plan);
  if (record->pattern.extra != nullptr) pcre_free_study(record->pattern.extra);
  heap_free(record->scratch.workspace);
  if (record->pattern.code != nullptr) pcre_free(record->pattern.code);
  record->~pattern_record();
  heap_free(record);
}

bool last_match::allocate(int32_t slots) {
  steady_ = steady_kind::none;
  ovector_slots_ = slots;
  ovector_ints_ = 3 * slots;
  size_t bytes = 0;
  if (heap_checked_size(slots, 3 * sizeof(int32_t), &bytes))
    ovector_ = static_cast<int32_t *>(heap_alloc(bytes));
  return ovector_ != nullptr;
}

void last_match::release() {
  steady_ = steady_kind::none;
  heap_free(subject_copy_);
  subject_copy_ = nullptr;
  heap_free(ovector_);
  ovector_ = nullptr;
}

// Out of line: the steady state of a matching loop never comes here.
__attribute__((noinline)) bool last_match::replace_ovector(int32_t slots) {
  // A new buffer holds nothing known (it may even sit where the old one was).
  unset_pairs_ = 0;
  steady_ = steady_kind::none;
  size_t bytes = 0;
  if (!heap_checked_size(slots, 3 * sizeof(int32_t), &bytes) ||
      !heap_replace(reinterpret_cast<void **>(&ovector_), bytes)) {
    heap_free(ovector_);
    ovector_ = nullptr;
    ovector_slots_ = 0;
    ovector_ints_ = 0;
    return false;
  }
  ovector_slots_ = slots;
  ovector_ints_ = 3 * slots;
  return true;
}

__attribute__((noinline)) bool last_match::keep_subject(lv_view subject) {
  // A copy present holds at least subject_length bytes, so one of the same
  // length is reused rather than reallocated.
  steady_ = steady_kind::none;
  bool reusable = subject_copy_ != nullptr && subject_length_ == subject.length;
  subject_length_ = subject.length;
  if (subject.length != 0) {
    if (!reusable && !heap_replace(reinterpret_cast<void **>(&subject_copy_), subject.length)) {
      subject_copy_ = nullptr;
      matched_ = 0;
      return false;
    }
    std::memcpy(subject_copy_, subject.bytes, static_cast<size_t>(subject.length));
  }
  subject_kept_ = 1;
  return true;
}

__attribute__((noinline)) void last_match::drop_subject() {
  subject_kept_ = 0;
  heap_free(subject_copy_);
  subject_copy_ = nullptr;
  subject_length_ = 0;
}
