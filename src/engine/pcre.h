// PCRE is linked statically into the library; its header needs PCRE_STATIC
// everywhere so that no import decoration creeps in on Windows.
#pragma once

#ifndef PCRE_STATIC
#define PCRE_STATIC 1
#endif
#include <pcre.h>

#include <cstdint>

// PCRE_NO_UTF8_CHECK makes PCRE trust that a UTF-8 pattern or subject is
// valid; given invalid bytes it then reads out of bounds and can take the
// process down. A diagram must not be able to crash LabVIEW that way, so the
// library never passes the option on: PCRE checks, and invalid UTF-8 is
// reported as such.
constexpr int kUnsafePcreOptions = PCRE_NO_UTF8_CHECK;
inline int pcre_safe_options(int options) { return options & ~kUnsafePcreOptions; }

// How much work a library call lets the DFA matcher do, in its steps (one
// active state at one character, nested levels included), before it ends
// with PCRE_ERROR_MATCHLIMIT, reported as -65308 "match limit" like the
// backtracking matcher's limit. PCRE's DFA matcher has no limit of its own
// and its work can grow with the square of the subject; a LabVIEW diagram
// cannot stop a call that runs. A base as large as the backtracking match
// limit, so that a pathological call on a short subject ends in about the
// time a pathological backtracking call takes to reach that limit, and an
// allowance per byte from the start offset on, so that a linear scan of a
// long subject is not refused: searches of ordinary text take up to about
// 10 steps a byte, the costliest subject of PCRE's test data under 60,000
// steps in all.
constexpr unsigned long kDfaWorkBase = 10000000;
constexpr unsigned long kDfaWorkPerByte = 100;

// The bound for a subject of `length` bytes matched from `start_offset`
// (any value a caller passes; PCRE refuses an offset outside the subject);
// at most what an unsigned long holds (32 bits on Windows and ARM).
inline unsigned long dfa_work_limit(int32_t length, int32_t start_offset) {
  int64_t bytes = int64_t{length} - int64_t{start_offset};
  uint64_t limit =
      kDfaWorkBase + uint64_t{kDfaWorkPerByte} * static_cast<uint64_t>(bytes > 0 ? bytes : 0);
  unsigned long most = ~0UL;
  return limit < most ? static_cast<unsigned long>(limit) : most;
}

// pcre_dfa_exec with a bound on its work, 0 for none (our patch to PCRE;
// not exported).
extern "C" int _pcre_dfa_exec_bounded(const pcre *code, const pcre_extra *extra,
                                      const char *subject, int length, int start_offset,
                                      int options, int *offsets, int offsetcount, int *workspace,
                                      int wscount, unsigned long work_limit);

// A pcre_extra flag of our patch to PCRE (pcre.h's own bits end at 0x0040):
// with it pcre_exec counts the offset vector copies of subroutine calls,
// one unit for every 32 ints copied, over the whole call, and ends with
// PCRE_ERROR_MATCHLIMIT once they pass the match limit. The match limit
// counts steps at one start position, while a subroutine call copies the
// whole vector when it starts and again for every alternative it retries:
// a chain of groups calling each other, (a)((?1))((?2))...(?:(?500))*, ran
// for most of a minute with a few thousand steps at each start position.
// The exported pcre_exec ignores the bit unless a caller sets it, and keeps
// PCRE's behaviour.
constexpr unsigned long kPcreExtraChargeCopies = 0x40000000UL;

// Another flag of that patch's kind: with it pcre_exec counts the group
// ends it passes at each start position and ends with PCRE_ERROR_MATCHLIMIT
// once they pass 8 times the match limit. One match() call, the match
// limit's unit, may leave any number of nested groups: a bounded repeat of
// a group is written as nested copies, and (?:a?){0,4000}b over "axb" ran
// 24 s before reaching the limit. Ignored without the bit, as above.
constexpr unsigned long kPcreExtraChargeGroupEnds = 0x20000000UL;

// And a third: with it pcre_exec bounds the whole call, ending with
// PCRE_ERROR_MATCHLIMIT once the match() calls of all start positions pass
// 10 times the match limit plus 1000 for each byte of the subject from the
// start offset on, or the bytes that possessive repeats scan pass 8 times
// that. The match limit starts again at every position, so a search that
// retries a long stretch of the subject from each one, \w+(?=\t) over a
// run of word characters without a tab, never reaches it while its time
// grows with the square of the subject (19 s over 50 kB, hours over a
// megabyte); \d*x over digits, made possessive by the compiler, scans the
// rest of the run in one call (150 s over a megabyte). Searches of ordinary
// text make a few calls a byte.
constexpr unsigned long kPcreExtraChargeSearch = 0x10000000UL;

// With that flag and this one, a call spends the whole-call allowances from
// a budget that a loop of searches over one subject passes from one to the
// next, so that the searches after a loop's first share one allowance
// instead of each having its own: a loop over the matches of \w+(?=\t)|x,
// each match after a long run, otherwise ran one allowance per match. The
// budget rides in executable_jit, which our PCRE, built without JIT, never
// reads; PCRE's side declares the same two fields in the same order.
constexpr unsigned long kPcreExtraSearchBudget = 0x08000000UL;
struct pcre_search_budget {
  unsigned long long calls_left;
  long long bytes_left;
};
