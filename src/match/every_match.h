// The one driver of every loop over matches (zorvat_exec_all,
// zorvat_replace, and what else walks a subject match by match): every
// match from the start offset on, by the rules of PCRE's own global
// matching (pcredemo.c, and pcre2_substitute with its global option).
//
// An entry point supplies a visitor: an output type (preparation.h) with
// kEveryMatch set and these members besides:
//   bool start(pattern_record *record, lv_view subject, const char *name,
//              ErrorCluster *cluster);
//       checks of its own between the preparation and the first search;
//       false once it has cleared its outputs and reported
//   visit_result visit(const int32_t *pairs, int32_t result);
//       one match, pairs and result as PCRE gave them
//   int32_t finish();
//       after the last match: 0 or the manager's code
// The driver owns the first search, the refused options, the \K faults,
// the advance from match to match and the engine's errors; on every
// failure it clears the outputs and reports.
#pragma once

#include <cstdint>

#include "engine/codes.h"
#include "engine/pcre.h"
#include "handles/record.h"
#include "labview/report.h"
#include "labview/text.h"
#include "match/preparation.h"

// What a visitor makes of one match: 0 or the manager's code that ends the
// call, and whether the loop goes on.
struct visit_result {
  int32_t code;
  bool more;
};

// What the advance needs to know of the subject and the pattern.
struct subject_shape {
  const char *bytes;
  int32_t length;
  bool utf8;          // the pattern is in UTF-8 mode
  bool crlf_advance;  // an empty match at CR LF moves past both bytes
};

constexpr int32_t kNoSearch = -1;

// The search after a match, decided from that match alone.
struct next_search {
  int32_t start;     // where it begins, or kNoSearch: there is none
  int32_t options;   // with which options
  int32_t retry_at;  // after an empty match, where the search goes on when
                     // no non-empty match starts at `start`; else kNoSearch
};

// One character on from `at`, which is below the subject's length (an
// empty match at its end ends the loop before anything moves on); CR LF
// counts as one where the newline convention includes it.
int32_t one_character_on(const subject_shape &subject, int32_t at);

// After a non-empty match the search goes on at its end; after an empty one
// a non-empty match is tried at the same place, and failing that the search
// goes on one character further.
inline next_search next_after(const int32_t *pair, const subject_shape &subject, int32_t options) {
  int32_t start = pair[1];
  if (pair[0] != start) return {start, options, kNoSearch};
  if (start == subject.length) return {kNoSearch, options, kNoSearch};
  return {start, options | PCRE_NOTEMPTY_ATSTART | PCRE_ANCHORED, one_character_on(subject, start)};
}

// The position in the subject and the searches after the first.
class match_cursor {
 public:
  // `first` holds the first match; the cursor searches with the options
  // of `call`.
  match_cursor(const match_outcome &first, const match_call &call);
  match_cursor(const match_cursor &) = delete;  // its study data points into it
  match_cursor &operator=(const match_cursor &) = delete;

  // Partial matching has no meaning for a loop that goes on past the end of
  // each match (pcre2_substitute refuses it too): such options are refused
  // as PCRE refuses an option it does not know.
  static bool refuses(int32_t options) {
    return (options & (PCRE_PARTIAL_SOFT | PCRE_PARTIAL_HARD)) != 0;
  }

  // The current match: its pairs (the record's latest, where the retrieval
  // functions read it) and PCRE's result for it.
  const int32_t *pairs() const { return record_->last.ovector(); }
  int32_t result() const { return result_; }

  // What is wrong with the current match, if anything: \K in an assertion
  // can make it end before it starts, or start before the point its search
  // began. Either would send the loop round the same place for ever, and
  // neither leaves a place for a replacement, so the loop ends there.
  bool faulty(code_id *fault) const {
    const int32_t *pair = pairs();
    if (pair[1] >= pair[0] && pair[0] >= search_start_) return false;
    *fault = pair[1] < pair[0] ? code_id::reversed : code_id::early_start;
    return true;
  }

  // Moves on to the next match: its result (above 0), PCRE_ERROR_NOMATCH
  // when there is none, or PCRE's error. A search that fails leaves the
  // current match where it was.
  int32_t next() {
    next_search s = next_after(pairs(), subject_, options_);
    if (s.start == kNoSearch) return PCRE_ERROR_NOMATCH;
    int32_t result = search(s.start, s.options);
    if (result != PCRE_ERROR_NOMATCH || s.retry_at == kNoSearch) return result;
    return search(s.retry_at, options_);
  }

 private:
  // The study data carries the recursion limit that the first search set
  // for the stack left where it ran: these searches run no deeper (the loop
  // calls PCRE from the entry point's own frame), so it holds for them.
  int32_t search(int32_t start, int32_t options) {
    // The first search checked the whole subject as UTF-8, so the later ones
    // may skip the check, which otherwise reads the whole subject again for
    // every match. Not at an offset inside a character (a match ending after
    // \C can leave one): PCRE must see it, and report it.
    if (subject_.utf8 && (start >= subject_.length || !continuation_byte(subject_.bytes[start])))
      options |= PCRE_NO_UTF8_CHECK;
    call_scratch &scratch = record_->scratch;
    int32_t result = pcre_exec(record_->pattern.code, &extra_, subject_.bytes, subject_.length,
                               start, options, scratch.spare_ovector, 3 * scratch.spare_slots);
    if (result > 0) {
      record_->last.take_from_spare(&scratch.spare_ovector);
      search_start_ = start;
      result_ = result;
    }
    return result;
  }

  static bool continuation_byte(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
  }

  pattern_record *record_;
  subject_shape subject_;
  int32_t options_;       // the call's PCRE options, made safe
  int32_t search_start_;  // where the search for the current match began
  int32_t result_;
  // The record's study data with the budget the later searches share; the
  // first search's allowance was its own.
  pcre_extra extra_;
  pcre_search_budget budget_;
};

// The loop: every match of `call` through `visitor`.
template <typename Visitor>
void every_match(const match_call &call, Visitor &visitor, ErrorCluster *cluster) {
  static_assert(Visitor::kEveryMatch, "the loop needs the spare ovector");
  match_outcome m = prepare_match(call, visitor, cluster);
  if (m.record() == nullptr) return;
  if (match_cursor::refuses(call.options)) {
    end_match(&m, PCRE_ERROR_BADOPTION, call, visitor, cluster);
    return;
  }
  if (!visitor.start(m.record(), m.subject, call.name, cluster)) {
    m.record()->last.fail();
    return;
  }
  if (!run_prepared(&m, call, visitor, cluster)) return;

  match_cursor cursor(m, call);
  for (;;) {
    code_id fault;
    if (cursor.faulty(&fault)) {
      visitor.clear();
      report(fault, call.name, cluster);
      return;
    }
    visit_result visited = visitor.visit(cursor.pairs(), cursor.result());
    if (visited.code != 0) {
      // The match found stays the latest, as after a refused resize in
      // zorvat_exec.
      visitor.clear();
      report_code(visited.code, call.name, cluster);
      return;
    }
    if (!visited.more) break;
    int32_t result = cursor.next();
    if (result == PCRE_ERROR_NOMATCH) break;
    if (result <= 0) {
      end_match(&m, result, call, visitor, cluster);
      return;
    }
  }
  int32_t rc = visitor.finish();
  if (rc != 0) {
    visitor.clear();
    report_code(rc, call.name, cluster);
  }
}
