// The match preparation: everything a matching entry point does before its
// own output, written once. An entry point supplies its name, engine, option
// form and what to do with its outputs on the early and late exits.
#pragma once

#include <cstdint>

#include "handles/lease.h"
#include "labview/text.h"
#include "zorvat.h"

enum class match_engine { backtracking, dfa };

struct match_request {
  const char *name;
  match_engine engine;
  zorvat_handle handle;
  StringHandle subject;
  int32_t start_offset;
  int32_t flags;            // library flags of this call
  int32_t options;          // PCRE match options of this call
  int32_t ovector_count;    // DFA: slots wanted, 0 for 25
  int32_t workspace_count;  // DFA: int32 wanted, 0 for 50
  // The all-matches loop: a second ovector is sized with the first, so that
  // a search that fails never overwrites the match before it.
  bool all_matches;
  // No match is no warning (zorvat_replace: nothing went wrong).
  bool quiet_no_match;
};

// The one-word options form: PCRE's options in bits 0 to 27, library flags
// in bits 28 to 31.
match_request one_word(const char *name, match_engine engine, zorvat_handle handle,
                       StringHandle subject, int32_t start_offset, int32_t options);
match_request two_words(const char *name, match_engine engine, zorvat_handle handle,
                        StringHandle subject, int32_t start_offset, int32_t flags, int32_t options);
inline match_request for_all_matches(match_request request, bool quiet_no_match) {
  request.all_matches = true;
  request.quiet_no_match = quiet_no_match;
  return request;
}
inline match_request with_dfa_sizes(match_request request, int32_t ovector_count,
                                    int32_t workspace_count) {
  request.ovector_count = ovector_count;
  request.workspace_count = workspace_count;
  return request;
}

// What an engine failure hands to the entry point's failure output; the
// engine's result has been reported already.
struct engine_failure {
  int32_t result;
  lv_view subject;
  const char *name;
  ErrorCluster *cluster;
};

// What an entry point does with its outputs when the preparation ends early.
// `outputs` is the entry point's own block of output handles.
struct output_actions {
  // Incoming error, not a live handle, ovector or workspace not allocated.
  output_action clear;
  // The subject copy could not be allocated.
  output_action copy_failed;
  // The engine's result was 0 or less.
  void (*engine_failed)(void *outputs, const engine_failure &failure);
};

struct match_outcome {
  record_lease lease;  // empty when the call has ended; held until the output is written
  int32_t result;      // the engine's positive result
  lv_view subject;     // the caller's subject, read in place
  pattern_record *record() const { return lease.get(); }
};

// Runs the preparation and the engine. A positive result leaves the match in
// the record and returns it, still held, for the entry point's output;
// anything else has been reported and its output action run, and the
// outcome holds no record.
match_outcome run_match(const match_request &request, const output_actions &actions, void *outputs,
                        ErrorCluster *cluster);

// run_match in two steps, for entry points with checks of their own between
// the preparation and the engine. prepare_match ends where run_match would
// call the engine: the outcome holds the record (result 0) or, when the
// call has ended, nothing.
match_outcome prepare_match(const match_request &request, const output_actions &actions,
                            void *outputs, ErrorCluster *cluster);
// The engine on a prepared outcome; false when the call has ended.
bool run_prepared(match_outcome *outcome, const match_request &request,
                  const output_actions &actions, void *outputs, ErrorCluster *cluster);
// Ends a held outcome as an engine result of 0 or less ends a match: a
// failed match in the record, the result reported (a quiet no-match
// excepted), the engine_failed action run, the record released.
void end_with_engine_result(match_outcome *outcome, int32_t result, const match_request &request,
                            const output_actions &actions, void *outputs, ErrorCluster *cluster);
