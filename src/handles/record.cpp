#include "handles/record.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "engine/heap.h"
#include "engine/stack_guard.h"

namespace {

// The record sits at the end of its block, so that its fields of the match
// (the compiled pattern's, the latest match's, the study data it runs with,
// all at its start) share lines with nothing a call does not read, and its
// last fields, which no match reads, take the block's last line.
constexpr size_t kRecordOffset =
    (kRecordBlockBytes - sizeof(pattern_record)) & ~(alignof(pattern_record) - 1);
static_assert(sizeof(pattern_record) <= kRecordBlockBytes / 2, "room beside the record");

unsigned char *block_of(const pattern_record *record) {
  return reinterpret_cast<unsigned char *>(const_cast<pattern_record *>(record)) - kRecordOffset;
}

// Whether `p` lies in the block of a placed record: the record's, not the
// heap's, to free.
bool in_block(const pattern_record *record, const void *p) {
  if (record->origin == nullptr || p == nullptr) return false;
  auto start = reinterpret_cast<uintptr_t>(block_of(record));
  auto at = reinterpret_cast<uintptr_t>(p);
  return at >= start && at - start < kRecordBlockBytes;
}

// `bytes` at `align` from the block's free room, which starts *used bytes
// into it and ends at the record; null when they do not fit.
void *take_room(unsigned char *block, size_t *used, size_t bytes, size_t align) {
  size_t at = (*used + align - 1) & ~(align - 1);
  if (at > kRecordOffset || bytes > kRecordOffset - at) return nullptr;
  *used = at + bytes;
  return block + at;
}

}  // namespace

pattern_record *record_create() {
  void *block = heap_alloc(sizeof(pattern_record));
  if (block == nullptr) return nullptr;
  return new (block) pattern_record{};
}

void record_free(pattern_record *record) {
  pattern_record *origin = record->origin;
  record->last.release();
  if (!in_block(record, record->scratch.spare_ovector)) heap_free(record->scratch.spare_ovector);
  heap_free(record->scratch.plan);
  if (record->pattern.extra != nullptr && !in_block(record, record->pattern.extra))
    pcre_free_study(record->pattern.extra);
  heap_free(record->scratch.workspace);
  if (record->pattern.code != nullptr && !in_block(record, record->pattern.code))
    pcre_free(record->pattern.code);
  record->~pattern_record();
  if (origin == nullptr)
    heap_free(record);
  else
    record_free(origin);
}

// PCRE's compiled pattern and its study data work from any copy of their
// bytes (checked in PCRE 8.39's pcre_internal.h, pcre_compile.c and
// pcre_study.c): the real_pcre header and the code after it hold offsets,
// never addresses, except `tables`, which pcre_compile sets to NULL when
// given the default tables, as our compile is; pcre_study_data holds sizes,
// flags and bits only, and the pcre_extra in front of it points to it
// through study_data, which the copy points at its own. Without JIT (our
// PCRE is built without it) executable_jit stays NULL. pcre_exec,
// pcre_dfa_exec and pcre_fullinfo read the copies as they read the
// originals; nothing hands the code out of the library.
pattern_record *record_place(pattern_record *record, void *block) {
  if (block == nullptr) return record;
  auto *base = static_cast<unsigned char *>(block);
  auto *placed = new (base + kRecordOffset) pattern_record(*record);
  placed->origin = record;
  size_t used = 0;

  compiled_pattern &pattern = placed->pattern;
  size_t code_bytes = 0;
  pcre_fullinfo(pattern.code, nullptr, PCRE_INFO_SIZE, &code_bytes);
  void *code = take_room(base, &used, code_bytes, alignof(std::max_align_t));
  if (code != nullptr) {
    std::memcpy(code, pattern.code, code_bytes);
    if (pattern.name_table != nullptr)
      pattern.name_table = static_cast<const uint8_t *>(code) +
                           (pattern.name_table - reinterpret_cast<const uint8_t *>(pattern.code));
    pattern.code = static_cast<pcre *>(code);
  } else {
    record->pattern.code = nullptr;  // the copy's now
  }

  if (pattern.extra != nullptr) {
    size_t study_bytes = 0;
    pcre_fullinfo(pattern.code, pattern.extra, PCRE_INFO_STUDYSIZE, &study_bytes);
    void *extra =
        take_room(base, &used, sizeof(pcre_extra) + study_bytes, alignof(std::max_align_t));
    if (extra != nullptr && study_bytes != 0) {
      auto *copy = static_cast<pcre_extra *>(extra);
      *copy = *pattern.extra;
      std::memcpy(copy + 1, pattern.extra->study_data, study_bytes);
      copy->study_data = copy + 1;
      pattern.extra = copy;
    } else {
      record->pattern.extra = nullptr;  // the copy's now
    }
  }
  stack_prepare_extra(pattern.extra, &placed->scratch.run_extra);

  if (placed->last.ovector() != nullptr) {
    size_t bytes = static_cast<size_t>(placed->last.ovector_slots()) * 3 * sizeof(int32_t);
    void *area = take_room(base, &used, bytes, alignof(int32_t));
    if (area != nullptr)
      placed->last.place_ovector(static_cast<int32_t *>(area));
    else
      record->last.disown_ovector();  // the copy's now
  }
  return placed;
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
  if (ovector_ != placed_ovector_) heap_free(ovector_);
  ovector_ = nullptr;
}

// Out of line: the steady state of a matching loop never comes here.
__attribute__((noinline)) bool last_match::replace_ovector(int32_t slots) {
  // A new buffer holds nothing known (it may even sit where the old one was).
  unset_pairs_ = 0;
  steady_ = steady_kind::none;
  if (ovector_ == placed_ovector_) ovector_ = nullptr;  // not the heap's: nothing to free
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
