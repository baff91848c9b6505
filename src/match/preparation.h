// The match call: everything a matching entry point does before its own
// output, written once as templates over the entry point's output type, so
// that each entry point's body is one specialised frame. An entry point
// supplies its name, engine and option form in a match_call, and an output
// type with these members:
//   void clear();           incoming error, not a live handle, ovector or
//                           workspace not allocated
//   void copy_failed();     the subject copy could not be allocated
//   void engine_failed(const engine_failure &failure);
//                           the engine's result was 0 or less (reported,
//                           a quiet no-match excepted)
//   static constexpr bool kEveryMatch;    the all-matches loop will search
//   static constexpr bool kQuietNoMatch;  no match is no warning
// Output types stand outside anonymous namespaces, so that the templates'
// instances over them are weak symbols of one template, never file-local
// functions of one name in two files (cmake/unity.cmake checks those).
#pragma once

#include <cstdint>
#include <utility>

#include "engine/codes.h"
#include "engine/pcre.h"
#include "engine/stack_guard.h"
#include "handles/lease.h"
#include "handles/record.h"
#include "labview/report.h"
#include "labview/text.h"
#include "zorvat.h"

enum class match_engine { backtracking, dfa };

// One call's arguments as its entry point received them. The entry points
// inline the whole call, so its fields fold into constants and registers.
struct match_call {
  const char *name;
  match_engine engine;
  zorvat_handle handle;
  StringHandle subject;
  int32_t start_offset;
  int32_t flags;            // library flags of this call
  int32_t options;          // PCRE match options of this call
  int32_t ovector_count;    // DFA: slots wanted, 0 for 25
  int32_t workspace_count;  // DFA: int32 wanted, 0 for 50
};

// The one-word options form: PCRE's options in bits 0 to 27, library flags
// in bits 28 to 31.
inline match_call one_word(const char *name, match_engine engine, zorvat_handle handle,
                           StringHandle subject, int32_t start_offset, int32_t options) {
  return match_call{name,
                    engine,
                    handle,
                    subject,
                    start_offset,
                    flags_of_options_word(options),
                    options_of_options_word(options),
                    0,
                    0};
}
inline match_call two_words(const char *name, match_engine engine, zorvat_handle handle,
                            StringHandle subject, int32_t start_offset, int32_t flags,
                            int32_t options) {
  return match_call{name, engine, handle, subject, start_offset, flags, options, 0, 0};
}
inline match_call with_dfa_sizes(match_call call, int32_t ovector_count, int32_t workspace_count) {
  call.ovector_count = ovector_count;
  call.workspace_count = workspace_count;
  return call;
}

// What an engine failure hands to the output's engine_failed; the engine's
// result has been reported already.
struct engine_failure {
  int32_t result;
  lv_view subject;
  const char *name;
  ErrorCluster *cluster;
};

// The traits of an output that takes one match.
struct one_match_output {
  static constexpr bool kEveryMatch = false;
  static constexpr bool kQuietNoMatch = false;
};

struct match_outcome {
  record_lease lease;  // empty when the call has ended; held until the output is written
  int32_t result;      // the engine's positive result
  lv_view subject;     // the caller's subject, read in place
  pattern_record *record() const { return lease.get(); }
};

// The preparation's steps on a held record, not shaped by the output.
namespace preparation {

enum class fault { none, memory_full, subject_copy_failed };

// The work of the sizing steps, out of line: the steady state of a matching
// loop is one or two tests each. They take the sizes, never the call: a call
// whose address reached a function out of line would be built in memory by
// every entry point that has its own copy of that function's caller's code
// without link-time optimisation, and its engine would no longer fold away.
bool size_dfa_workspace(int32_t wanted, call_scratch *scratch);
void drop_workspace(call_scratch *scratch);
// `placed`: the record's placed ovector, which may be the spare and is not
// the heap's to free.
bool replace_spare(call_scratch *scratch, int32_t slots, const int32_t *placed);

constexpr int32_t kDefaultDfaSlots = 25;
constexpr int32_t kDefaultDfaWorkspace = 50;

inline int32_t wanted_slots(const match_call &call, const pattern_record *record) {
  if (call.engine == match_engine::backtracking) return record->pattern.capture_slots;
  return call.ovector_count == 0 ? kDefaultDfaSlots : call.ovector_count;
}

inline int32_t wanted_workspace(const match_call &call) {
  return call.workspace_count == 0 ? kDefaultDfaWorkspace : call.workspace_count;
}

inline bool size_workspace(const match_call &call, call_scratch *scratch) {
  if (call.engine == match_engine::dfa) {
    if (scratch->workspace_count == wanted_workspace(call) && scratch->workspace != nullptr)
      return true;
    return size_dfa_workspace(wanted_workspace(call), scratch);
  }
  // The backtracking matcher needs none: one a DFA match left is given back.
  if (scratch->workspace != nullptr || scratch->workspace_count != 0) drop_workspace(scratch);
  return true;
}

inline bool size_spare(call_scratch *scratch, int32_t slots, const int32_t *placed) {
  if (scratch->spare_slots == slots && (scratch->spare_ovector != nullptr || slots == 0))
    return true;
  return replace_spare(scratch, slots, placed);
}

inline bool retains_subject(const match_call &call, const pattern_record *record) {
  if (record_flags(record) & ZORVAT_KEEP_SUBJECT) return true;
  return call.engine == match_engine::backtracking && record->pattern.name_count > 0;
}

inline last_match::steady_kind steady_kind_of(match_engine engine) {
  return engine == match_engine::backtracking ? last_match::steady_kind::backtracking
                                              : last_match::steady_kind::dfa;
}

// Whether the record is as this call, keeping no subject, would leave it.
// Whether the record keeps subjects by its compile or has named groups is
// settled by the mark (no such match leaves it), and so are a backtracking
// match's sizes (the pattern's); a DFA match's sizes are the call's own.
inline bool steady_for(const match_call &call, const pattern_record *record) {
  if (record->last.steady() != steady_kind_of(call.engine)) return false;
  if (call.engine == match_engine::backtracking) return true;
  return record->last.steady_slots_asked() == call.ovector_count &&
         record->last.steady_workspace_asked() == call.workspace_count;
}

__attribute__((always_inline)) inline fault prepare_record(const match_call &call, bool every_match,
                                                           pattern_record *record,
                                                           lv_view *subject) {
  record->last.begin(call.options, call.flags);
  *subject = lv_view_of(call.subject);
  // A match that keeps no subject, after one of its kind with the same
  // sizes: nothing to size and nothing to drop.
  bool plain = (call.flags & ZORVAT_KEEP_SUBJECT) == 0;
  if (__builtin_expect(!every_match && plain && steady_for(call, record), 1)) return fault::none;
  record->last.clear_steady();
  if (call.engine == match_engine::backtracking) record->last.forget_unset_pairs();
  int32_t slots = wanted_slots(call, record);
  bool sized = record->last.size_ovector(slots);
  if (sized && every_match)
    sized = size_spare(&record->scratch, slots, record->last.placed_ovector());
  if (!sized || !size_workspace(call, &record->scratch)) return fault::memory_full;
  bool retains = retains_subject(call, record);
  if (!record->last.retain_subject(retains, *subject)) return fault::subject_copy_failed;
  // The loop's searches move the ovector (and clear the mark) anyway.
  if (!retains && !every_match)
    record->last.mark_steady(steady_kind_of(call.engine), call.ovector_count, call.workspace_count);
  return fault::none;
}

__attribute__((always_inline)) inline int32_t run_engine(const match_call &call,
                                                         pattern_record *record, lv_view subject) {
  int32_t options = pcre_safe_options(call.options);
  if (call.engine == match_engine::backtracking)
    return record->last.exec(record->pattern.code, stack_limit_extra(&record->scratch.run_extra),
                             subject, call.start_offset, options);
  return record->last.dfa_exec(record->pattern.code, record->pattern.extra, subject,
                               call.start_offset, options, record->scratch.workspace,
                               record->scratch.workspace_count);
}

}  // namespace preparation

// The handle check and the preparation, up to where the engine would run:
// the outcome holds the record (result 0) or, when the call has ended
// (reported, output cleared), nothing.
template <typename Output>
__attribute__((always_inline)) inline match_outcome prepare_match(const match_call &call,
                                                                  Output &out,
                                                                  ErrorCluster *cluster) {
  record_lease lease = open_call(call.handle, call.name, cluster, nullptr, nullptr);
  if (!lease) {
    out.clear();
    return {};
  }
  lv_view subject;
  switch (preparation::prepare_record(call, Output::kEveryMatch, lease.get(), &subject)) {
    case preparation::fault::none: return match_outcome{std::move(lease), 0, subject};
    case preparation::fault::memory_full:
      out.clear();
      report(code_id::memory_full, call.name, cluster);
      break;
    case preparation::fault::subject_copy_failed:
      report(code_id::subject_copy_failed, call.name, cluster);
      out.copy_failed();
      break;
  }
  return {};
}

// Ends a held outcome as an engine result of 0 or less ends a match: a
// failed match in the record, the result reported (a quiet no-match
// excepted), the output's engine_failed run, the record released.
template <typename Output>
void end_match(match_outcome *outcome, int32_t result, const match_call &call, Output &out,
               ErrorCluster *cluster) {
  outcome->record()->last.fail();
  if (!(Output::kQuietNoMatch && result == PCRE_ERROR_NOMATCH))
    report_engine_result(result, call.name, cluster);
  out.engine_failed(engine_failure{result, outcome->subject, call.name, cluster});
  outcome->lease = record_lease();
}

// The engine on a prepared outcome: true with its positive result in the
// outcome, or false once the call has ended.
template <typename Output>
__attribute__((always_inline)) inline bool run_prepared(match_outcome *outcome,
                                                        const match_call &call, Output &out,
                                                        ErrorCluster *cluster) {
  int32_t result = preparation::run_engine(call, outcome->record(), outcome->subject);
  if (result <= 0) {
    end_match(outcome, result, call, out, cluster);
    return false;
  }
  outcome->result = result;
  return true;
}

// The whole match of an entry point with nothing between the preparation
// and the engine. A positive result leaves the match in the record and
// returns it, still held, for the output; anything else has been reported
// and the outcome holds no record.
template <typename Output>
__attribute__((always_inline)) inline match_outcome match_once(const match_call &call, Output &out,
                                                               ErrorCluster *cluster) {
  match_outcome outcome = prepare_match(call, out, cluster);
  if (outcome.record() != nullptr) run_prepared(&outcome, call, out, cluster);
  return outcome;
}
