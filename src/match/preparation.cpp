#include "match/preparation.h"

#include <cstring>
#include <utility>

#include "engine/heap.h"
#include "engine/stack_guard.h"
#include "handles/lifecycle.h"
#include "handles/record.h"
#include "labview/report.h"

namespace {

constexpr int32_t kDefaultDfaSlots = 25;
constexpr int32_t kDefaultDfaWorkspace = 50;

int32_t wanted_slots(const match_request &request, const pattern_record *record) {
  if (request.engine == match_engine::backtracking) return record->capture_slots;
  return request.ovector_count == 0 ? kDefaultDfaSlots : request.ovector_count;
}

// A buffer of `count` elements replaces the old one; on failure the record
// is left with none and a count of 0.
template <typename T>
__attribute__((noinline)) bool replace_buffer(T **buffer, int32_t *current, int32_t count,
                                              size_t element_bytes) {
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

// The buffer is replaced only when the count differs: the steady state of a
// matching loop is this one test.
template <typename T>
inline bool size_buffer(T **buffer, int32_t *current, int32_t count, size_t element_bytes) {
  if (*current == count && (*buffer != nullptr || count == 0)) return true;
  return replace_buffer(buffer, current, count, element_bytes);
}

// The backtracking matcher needs no workspace: one a DFA match left is
// given back.
__attribute__((noinline)) void drop_workspace(pattern_record *record) {
  heap_free(record->workspace);
  record->workspace = nullptr;
  record->workspace_count = 0;
}

__attribute__((noinline)) bool size_dfa_workspace(const match_request &request,
                                                  pattern_record *record) {
  int32_t wanted = request.workspace_count == 0 ? kDefaultDfaWorkspace : request.workspace_count;
  bool fresh = record->workspace_count != wanted || record->workspace == nullptr;
  if (!size_buffer(&record->workspace, &record->workspace_count, wanted, sizeof(int32_t)))
    return false;
  // A restart (PCRE_DFA_RESTART) reads what the previous call left here; a
  // fresh workspace must hold nothing PCRE could take for a partial match.
  if (fresh) std::memset(record->workspace, 0, sizeof(int32_t) * static_cast<size_t>(wanted));
  return true;
}

// The steady state of a matching loop is one or two tests here; the work is
// out of line.
inline bool size_workspace(const match_request &request, pattern_record *record) {
  if (request.engine == match_engine::dfa) return size_dfa_workspace(request, record);
  if (record->workspace != nullptr || record->workspace_count != 0) drop_workspace(record);
  return true;
}

bool retains_subject(const match_request &request, const pattern_record *record) {
  if (record_flags(record) & ZORVAT_KEEP_SUBJECT) return true;
  return request.engine == match_engine::backtracking && record->name_count > 0;
}

__attribute__((noinline)) void drop_subject(pattern_record *record) {
  record->subject_kept = 0;
  heap_free(record->subject_copy);
  record->subject_copy = nullptr;
  record->subject_length = 0;
}

// Keeps the private copy of the subject; false when it could not be
// allocated.
__attribute__((noinline)) bool keep_subject(pattern_record *record, lv_view subject) {
  // A copy present holds at least subject_length bytes, so one of the same
  // length is reused rather than reallocated.
  bool reusable = record->subject_copy != nullptr && record->subject_length == subject.length;
  record->subject_length = subject.length;
  if (subject.length != 0) {
    if (!reusable &&
        !heap_replace(reinterpret_cast<void **>(&record->subject_copy), subject.length)) {
      record->subject_copy = nullptr;
      return false;
    }
    std::memcpy(record->subject_copy, subject.bytes, static_cast<size_t>(subject.length));
  }
  record->subject_kept = 1;
  return true;
}

// Keeps (or drops) the private copy of the subject; false when the copy
// could not be allocated. A record that keeps nothing stays as it is.
inline bool retain_subject(const match_request &request, pattern_record *record, lv_view subject) {
  if (retains_subject(request, record)) return keep_subject(record, subject);
  if (record->subject_kept != 0 || record->subject_copy != nullptr || record->subject_length != 0)
    drop_subject(record);
  return true;
}

int32_t run_engine(const match_request &request, pattern_record *record, lv_view subject) {
  const char *bytes = reinterpret_cast<const char *>(subject.bytes);
  int32_t ovector_ints = 3 * record->ovector_slots;
  int32_t options = pcre_safe_options(record->exec_options);
  if (request.engine == match_engine::backtracking) {
    // pcre_exec may write any pair.
    record->unset_pairs = 0;
    return pcre_exec(record->code, stack_limit_extra(&record->run_extra), bytes, subject.length,
                     request.start_offset, options, record->ovector, ovector_ints);
  }
  int32_t result = _pcre_dfa_exec_bounded(record->code, record->extra, bytes, subject.length,
                                          request.start_offset, options, record->ovector,
                                          ovector_ints, record->workspace, record->workspace_count,
                                          dfa_work_limit(subject.length, request.start_offset));
  // Pairs past the engine's result would hold values of earlier matches, or
  // nothing defined in a fresh buffer; marked unset, no reader cuts bytes at
  // stale offsets. Only pairs not known to be unset already are written, so
  // repeated matches with the same result write none.
  if (result > 0) {
    int32_t known_from = record->ovector_slots - record->unset_pairs;
    for (int32_t i = 2 * result; i < 2 * known_from; i++) record->ovector[i] = -1;
    record->unset_pairs = record->ovector_slots - result;
  } else {
    record->unset_pairs = 0;
  }
  return result;
}

}  // namespace

match_request one_word(const char *name, match_engine engine, zorvat_handle handle,
                       StringHandle subject, int32_t start_offset, int32_t options) {
  return match_request{name,
                       engine,
                       handle,
                       subject,
                       start_offset,
                       flags_of_options_word(options),
                       options_of_options_word(options),
                       0,
                       0,
                       false,
                       false};
}

match_request two_words(const char *name, match_engine engine, zorvat_handle handle,
                        StringHandle subject, int32_t start_offset, int32_t flags,
                        int32_t options) {
  return match_request{name,    engine, handle, subject, start_offset, flags,
                       options, 0,      0,      false,   false};
}

namespace {

// The preparation's steps on a held record, shared by run_match and its two
// halves. Inlined, so that run_match stays the one function it always was:
// the call is a handful of small steps, and a call between them costs as
// much as one of them.

// False when the call has ended (reported, output action run).
__attribute__((always_inline)) inline bool prepare_record(const match_request &request,
                                                          const output_actions &actions,
                                                          void *outputs, ErrorCluster *cluster,
                                                          pattern_record *record,
                                                          lv_view *subject) {
  // Stored before anything can fail: a call that fails later still leaves
  // its options and flags in the record.
  record->exec_options = request.options;
  record->exec_flags = request.flags;

  const int32_t *previous_ovector = record->ovector;
  int32_t previous_slots = record->ovector_slots;
  int32_t slots = wanted_slots(request, record);
  bool sized = size_buffer(&record->ovector, &record->ovector_slots, slots, 3 * sizeof(int32_t));
  if (sized && request.all_matches)
    sized = size_buffer(&record->spare_ovector, &record->spare_slots, slots, 3 * sizeof(int32_t));
  // A new buffer holds nothing known (it may even sit where the old one was).
  if (record->ovector != previous_ovector || record->ovector_slots != previous_slots)
    record->unset_pairs = 0;
  if (!sized || !size_workspace(request, record)) {
    actions.clear(outputs);
    report(code_id::memory_full, request.name, cluster);
    return false;
  }

  *subject = lv_view_of(request.subject);
  if (!retain_subject(request, record, *subject)) {
    record->matched = 0;
    report(code_id::subject_copy_failed, request.name, cluster);
    actions.copy_failed(outputs);
    return false;
  }
  return true;
}

// A failed match in the record, the result reported (a quiet no-match
// excepted) and the engine_failed action run.
void end_match(int32_t result, const match_request &request, const output_actions &actions,
               void *outputs, ErrorCluster *cluster, pattern_record *record, lv_view subject) {
  record->matched = 0;
  if (!(request.quiet_no_match && result == PCRE_ERROR_NOMATCH))
    report_engine_result(result, request.name, cluster);
  actions.engine_failed(outputs, engine_failure{result, subject, request.name, cluster});
}

// The engine's positive result, or 0 or less once the failure is handled.
__attribute__((always_inline)) inline int32_t engine_step(const match_request &request,
                                                          const output_actions &actions,
                                                          void *outputs, ErrorCluster *cluster,
                                                          pattern_record *record, lv_view subject) {
  int32_t result = run_engine(request, record, subject);
  if (result <= 0) {
    end_match(result, request, actions, outputs, cluster, record, subject);
    return result;
  }
  record->matched = 1;
  return result;
}

}  // namespace

match_outcome run_match(const match_request &request, const output_actions &actions, void *outputs,
                        ErrorCluster *cluster) {
  record_lease lease = open_call(request.handle, request.name, cluster, actions.clear, outputs);
  if (!lease) return {};
  lv_view subject;
  if (!prepare_record(request, actions, outputs, cluster, lease.get(), &subject)) return {};
  int32_t result = engine_step(request, actions, outputs, cluster, lease.get(), subject);
  if (result <= 0) return {};
  return match_outcome{std::move(lease), result, subject};
}

match_outcome prepare_match(const match_request &request, const output_actions &actions,
                            void *outputs, ErrorCluster *cluster) {
  record_lease lease = open_call(request.handle, request.name, cluster, actions.clear, outputs);
  if (!lease) return {};
  lv_view subject;
  if (!prepare_record(request, actions, outputs, cluster, lease.get(), &subject)) return {};
  return match_outcome{std::move(lease), 0, subject};
}

bool run_prepared(match_outcome *outcome, const match_request &request,
                  const output_actions &actions, void *outputs, ErrorCluster *cluster) {
  int32_t result =
      engine_step(request, actions, outputs, cluster, outcome->record(), outcome->subject);
  if (result <= 0) {
    outcome->lease = record_lease();
    return false;
  }
  outcome->result = result;
  return true;
}

void end_with_engine_result(match_outcome *outcome, int32_t result, const match_request &request,
                            const output_actions &actions, void *outputs, ErrorCluster *cluster) {
  end_match(result, request, actions, outputs, cluster, outcome->record(), outcome->subject);
  outcome->lease = record_lease();
}
