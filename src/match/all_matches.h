// The loop behind zorvat_exec_all and zorvat_replace: every match from the
// start offset on, by the rules of PCRE's own global matching (pcredemo.c,
// and pcre2_substitute with its global option).
#pragma once

#include <cstdint>

#include "engine/codes.h"
#include "engine/pcre.h"
#include "match/preparation.h"

struct pattern_record;

class match_loop {
 public:
  // `first` holds the first match, found by run_prepared; the loop searches
  // with the options of `request`.
  match_loop(const match_outcome &first, const match_request &request);

  // Partial matching has no meaning for a loop that goes on past the end of
  // each match (pcre2_substitute refuses it too): such options are refused
  // as PCRE refuses an option it does not know.
  static bool refuses(int32_t options) {
    return (options & (PCRE_PARTIAL_SOFT | PCRE_PARTIAL_HARD)) != 0;
  }

  // The current match: its pairs (in the record's ovector, where the
  // retrieval functions read it) and PCRE's result for it.
  const int32_t *pairs() const;
  int32_t result() const { return result_; }

  // What is wrong with the current match, if anything: \K in an assertion
  // can make it end before it starts, or start before the point its search
  // began. Either would send the loop round the same place for ever, and
  // neither leaves a place for a replacement, so the loop ends there.
  bool faulty(code_id *fault) const;

  // Moves on to the next match: its result (above 0), PCRE_ERROR_NOMATCH
  // when there is none, or PCRE's error. A search that fails leaves the
  // current match where it was.
  int32_t next();

 private:
  int32_t search(int32_t start, int32_t options);
  int32_t one_character_on(int32_t at) const;

  pattern_record *record_;
  const char *bytes_;
  int32_t length_;
  int32_t options_;       // the call's PCRE options, made safe
  bool utf8_;             // the pattern is in UTF-8 mode
  bool crlf_advance_;     // an empty match at CR LF moves past both bytes
  int32_t search_start_;  // where the search for the current match began
  int32_t result_;
};
