// One compiled pattern, what its latest match left, and the scratch its
// calls borrow: three owners in one record.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/pcre.h"
#include "labview/text.h"
#include "zorvat.h"

// What zorvat_create compiled: written by the compile before the record is
// registered, only read after.
struct compiled_pattern {
  pcre *code;                 // never null in a registered record
  pcre_extra *extra;          // study data, or null
  int32_t capture_slots;      // capturing groups + 1
  int32_t name_count;         // named groups
  int32_t name_entry_size;    // bytes per name-table entry
  const uint8_t *name_table;  // inside code: name_count entries sorted by name, zero-padded
  int32_t compile_options;    // PCRE options of code
  int32_t compile_flags;      // library flags given at compile
};

// The latest match: its ovector, its result and the subject it kept. The
// member functions are its only writers, so that `matched` and the unset
// pairs always describe the ovector the retrieval functions read.
class last_match {
 public:
  const int32_t *ovector() const { return ovector_; }  // 3 * ovector_slots int32, or null
  int32_t ovector_slots() const { return ovector_slots_; }
  int32_t unset_pairs() const { return unset_pairs_; }  // the last pairs known to hold -1
  int32_t matched() const { return matched_; }          // 1 after a successful match
  int32_t subject_kept() const { return subject_kept_; }
  const uint8_t *subject_copy() const { return subject_copy_; }
  int32_t subject_length() const { return subject_length_; }
  int32_t exec_options() const { return exec_options_; }  // PCRE options of the latest match
  int32_t exec_flags() const { return exec_flags_; }      // library flags of the latest match

  // The compile's first ovector; false when the heap is exhausted.
  bool allocate(int32_t slots);
  // Gives back every buffer.
  void release();

  // A record's copy in its block (record_place): `area` of as many slots as
  // the ovector copied from the compile's record becomes its ovector.
  // Nothing frees the placed ovector: a buffer that replaces it comes from
  // the heap, and the placed one may serve again as the all-matches loop's
  // spare (take_from_spare), where its owner must not free it either.
  void place_ovector(int32_t *area) { placed_ovector_ = ovector_ = area; }
  const int32_t *placed_ovector() const { return placed_ovector_; }
  // The compile's record, whose ovector its copy has taken: no longer its to free.
  void disown_ovector() { ovector_ = nullptr; }

  // Which match, if any, left the record as it leaves it when it keeps no
  // subject: a backtracking match, with its ovector sized for the pattern
  // and no DFA workspace in the record's scratch; or a DFA match, with the
  // ovector of ovector_slots() and a workspace of the scratch's count. The
  // preparation marks it after such a match's full steps and then skips
  // them; every writer of the ovector or the kept subject here clears it,
  // and the preparation clears it before it sizes anything.
  // A DFA mark keeps the sizes its call asked for, as the call passed them
  // (0 for the default): a call that passes the same needs the same buffers.
  enum class steady_kind : uint8_t { none, backtracking, dfa };
  steady_kind steady() const { return steady_; }
  int32_t steady_slots_asked() const { return steady_slots_asked_; }
  int32_t steady_workspace_asked() const { return steady_workspace_asked_; }
  void mark_steady(steady_kind kind, int32_t slots_asked, int32_t workspace_asked) {
    steady_ = kind;
    steady_slots_asked_ = slots_asked;
    steady_workspace_asked_ = workspace_asked;
  }
  void clear_steady() { steady_ = steady_kind::none; }

  // A match's options, stored before anything can fail: a call that fails
  // later still leaves them.
  void begin(int32_t options, int32_t flags) {
    exec_options_ = options;
    exec_flags_ = flags;
  }

  // An ovector of `slots` for this match; false (and none) when it could not
  // be allocated. The steady state of a matching loop is the one test.
  bool size_ovector(int32_t slots) {
    if (ovector_slots_ == slots && (ovector_ != nullptr || slots == 0)) return true;
    return replace_ovector(slots);
  }

  // Keeps a private copy of the subject, or drops the one kept; false when
  // the copy could not be allocated, which ends the match as failed. A
  // record that keeps nothing stays as it is.
  bool retain_subject(bool keep, lv_view subject) {
    if (keep) return keep_subject(subject);
    if (subject_kept_ != 0 || subject_copy_ != nullptr || subject_length_ != 0) drop_subject();
    return true;
  }

  // The backtracking matcher may write any pair, so that after it no pair is
  // known to be unset: the preparation forgets them before a backtracking
  // match that does not follow one of its own steady kind, and nothing but
  // the DFA matcher counts them again, which never leaves that kind.
  void forget_unset_pairs() { unset_pairs_ = 0; }

  // The backtracking matcher's result in the ovector; it may write any pair,
  // and runs with none known to be unset (forget_unset_pairs).
  int32_t exec(const pcre *code, const pcre_extra *extra, lv_view subject, int32_t start,
               int32_t options) {
    return settle(pcre_exec(code, extra, reinterpret_cast<const char *>(subject.bytes),
                            subject.length, start, options, ovector_, ovector_ints_));
  }

  // The DFA matcher's, within the library's bound on its work
  // (dfa_work_limit). Pairs past its result would hold values of earlier
  // matches, or nothing defined in a fresh buffer; marked unset, no reader
  // cuts bytes at stale offsets. Only pairs not known to be unset already
  // are written, so repeated matches with the same result write none.
  int32_t dfa_exec(const pcre *code, const pcre_extra *extra, lv_view subject, int32_t start,
                   int32_t options, int32_t *workspace, int32_t workspace_count) {
    int32_t result = _pcre_dfa_exec_bounded(
        code, extra, reinterpret_cast<const char *>(subject.bytes), subject.length, start, options,
        ovector_, ovector_ints_, workspace, workspace_count, dfa_work_limit(subject.length, start));
    if (result > 0) {
      int32_t unset = ovector_slots_ - result;
      if (unset > unset_pairs_) {
        int32_t known_from = ovector_slots_ - unset_pairs_;
        for (int32_t i = 2 * result; i < 2 * known_from; i++) ovector_[i] = -1;
      }
      unset_pairs_ = unset;
    } else {
      unset_pairs_ = 0;
    }
    return settle(result);
  }

  // A match that ended before or without the engine (a refused option or
  // argument, a failed subject copy).
  void fail() { matched_ = 0; }

  // The all-matches loop searches into `*spare`, an ovector of as many
  // slots, so that a search that fails never overwrites the match before
  // it. The match found there becomes the latest and the old ovector takes
  // the next search.
  void take_from_spare(int32_t **spare) {
    steady_ = steady_kind::none;
    int32_t *found = *spare;
    *spare = ovector_;
    ovector_ = found;
  }

 private:
  int32_t settle(int32_t result) {
    matched_ = result > 0 ? 1 : 0;
    return result;
  }
  bool replace_ovector(int32_t slots);
  bool keep_subject(lv_view subject);
  void drop_subject();

  int32_t *ovector_ = nullptr;
  int32_t *placed_ovector_ = nullptr;  // in the record's block, or null
  int32_t ovector_slots_ = 0;
  int32_t ovector_ints_ = 0;  // 3 * ovector_slots_: PCRE's count, read on every match
  int32_t unset_pairs_ = 0;
  int32_t matched_ = 0;
  int32_t subject_kept_ = 0;
  uint8_t *subject_copy_ = nullptr;
  int32_t subject_length_ = 0;
  int32_t exec_options_ = 0;
  int32_t exec_flags_ = 0;
  steady_kind steady_ = steady_kind::none;
  int32_t steady_slots_asked_ = 0;
  int32_t steady_workspace_asked_ = 0;
};

// What one call borrows for its time on the record: nothing in it outlives
// the call except the buffers, kept for the next.
struct call_scratch {
  pcre_extra run_extra;     // the study data carrying this call's recursion limit
  int32_t *workspace;       // DFA workspace, or null; a restart reads what it left
  int32_t workspace_count;  // int32 in workspace
  int32_t *spare_ovector;   // the all-matches loop's second ovector, or null
  int32_t spare_slots;      // slots of three int32 it holds
  int32_t *plan;            // zorvat_replace's parsed replacement, or null
  int32_t plan_count;       // int32 it holds
};

struct pattern_record {
  compiled_pattern pattern;
  last_match last;
  call_scratch scratch;
  // A record placed in a block (record_place): the compile's record it was
  // copied from, kept with what it allocated until the close. Null for the
  // compile's record itself.
  pattern_record *origin;
};

// A fresh record, match state cleared. Returns null when the heap is
// exhausted.
pattern_record *record_create();

// Frees the record and every buffer it holds, PCRE's through PCRE's own
// release functions; a placed record its origin too. Nothing may hold it
// any more.
void record_free(pattern_record *record);

// The registration's placement (registry_append) for a slot's block of
// kRecordBlockBytes: a copy of the compile's record at the block's end, and
// before it copies of the compiled pattern, its study data and the first
// ovector, each where it fits. A call on the handle then reads nothing but
// the slot and its block, whose lines it can fetch all at once from the
// handle value alone. What is copied stays the compile's record's until the
// close frees it there, so that the heap sees the same allocations and
// releases whether a record is placed or not; what does not fit the copy
// takes over. No block (null): the record stays as it is.
constexpr size_t kRecordBlockBytes = 512;
pattern_record *record_place(pattern_record *record, void *block);

// What the latest match left of its subject. A match that keeps an empty
// subject allocates nothing, so a record that never kept anything else has
// no buffer; one that did keeps its buffer, now holding 0 bytes.
enum class kept_subject { none, without_buffer, buffer };
inline kept_subject kept_subject_of(const pattern_record *record) {
  if (record->last.subject_kept() == 0) return kept_subject::none;
  return record->last.subject_copy() == nullptr ? kept_subject::without_buffer
                                                : kept_subject::buffer;
}

// The library flags that count for this record: compile's or the latest
// match's.
inline int32_t record_flags(const pattern_record *record) {
  return record->pattern.compile_flags | record->last.exec_flags();
}

// Bits 28 to 31 of a one-word options argument, as library flags: the shift
// copies the sign, so bit 31 sets every flag bit from 3 up.
inline int32_t flags_of_options_word(int32_t word) { return word >> ZORVAT_OPTION_FLAGS_SHIFT; }
inline int32_t options_of_options_word(int32_t word) {
  return word & ((int32_t{1} << ZORVAT_OPTION_FLAGS_SHIFT) - 1);
}
