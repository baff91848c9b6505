// The loop behind zorvat_exec_all and zorvat_replace: every match from the
// start offset on, by the rules of PCRE's own global matching (pcredemo.c,
// and pcre2_substitute with its global option).
#pragma once

#include <cstdint>
#include <utility>

#include "engine/codes.h"
#include "engine/pcre.h"
#include "handles/record.h"
#include "match/preparation.h"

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
  const int32_t *pairs() const { return record_->ovector; }
  int32_t result() const { return result_; }

  // What is wrong with the current match, if anything: \K in an assertion
  // can make it end before it starts, or start before the point its search
  // began. Either would send the loop round the same place for ever, and
  // neither leaves a place for a replacement, so the loop ends there.
  bool faulty(code_id *fault) const {
    const int32_t *pair = record_->ovector;
    if (pair[1] >= pair[0] && pair[0] >= search_start_) return false;
    *fault = pair[1] < pair[0] ? code_id::reversed : code_id::early_start;
    return true;
  }

  // Moves on to the next match: its result (above 0), PCRE_ERROR_NOMATCH
  // when there is none, or PCRE's error. A search that fails leaves the
  // current match where it was.
  int32_t next() {
    int32_t start = record_->ovector[1];
    if (record_->ovector[0] != start) return search(start, options_);
    if (start == length_) return PCRE_ERROR_NOMATCH;
    // After an empty match: a non-empty one at the same place, or else the
    // search goes on one character further.
    int32_t result = search(start, options_ | PCRE_NOTEMPTY_ATSTART | PCRE_ANCHORED);
    if (result != PCRE_ERROR_NOMATCH) return result;
    return search(one_character_on(start), options_);
  }

 private:
  static bool continuation_byte(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
  }

  // The study data carries the recursion limit that the first search set
  // for the stack left where it ran: these searches run no deeper (the loop
  // calls PCRE from the entry point's own frame), so it holds for them.
  int32_t search(int32_t start, int32_t options) {
    // The first search checked the whole subject as UTF-8, so the later ones
    // may skip the check, which otherwise reads the whole subject again for
    // every match. Not at an offset inside a character (a match ending after
    // \C can leave one): PCRE must see it, and report it.
    if (utf8_ && (start >= length_ || !continuation_byte(bytes_[start])))
      options |= PCRE_NO_UTF8_CHECK;
    int32_t result = pcre_exec(record_->code, &record_->run_extra, bytes_, length_, start, options,
                               record_->spare_ovector, 3 * record_->spare_slots);
    if (result > 0) {
      // The match becomes the record's latest; the old ovector takes the
      // next search.
      std::swap(record_->ovector, record_->spare_ovector);
      search_start_ = start;
      result_ = result;
    }
    return result;
  }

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
