// For a representative call sequence of every entry point of the table
// (tests/support/entry_points.h): fail the 1st, 2nd, ... heap allocation
// (the library's and PCRE's share one heap), and separately the k-th manager
// resize, and the k-th DSNewHandle, until the sequence runs clean.
// Every run must end in success or a documented code, leave the handle
// usable, and give back everything it took, LabVIEW's handles included.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "entry_points.h"
#include "heap_hooks.h"
#include "lv.h"
#include "match_fixture.h"
#include "slot_table.h"

namespace {

// The codes a call may leave after an injected failure, besides success.
const std::set<int32_t> kDocumented = {0,      65303,  65312,  65318,       -65303,
                                       -65307, -65318, -65300, -65316,      -65306,
                                       -65304, 2,      42,     kManagerCode};

// What every sequence works with: one handle with a named group and a kept
// subject, and outputs for every form.
struct world {
  // Zero until run_in_world compiles one or a creating sequence stores its own; a handle still 0
  // after the run is neither matched with nor closed.
  zorvat_handle handle = 0;
  // With the pattern of two digit groups, the match is "12-345" from offset 3 to 9, group 1 is
  // "12" (3 to 5) and group 2 is "345" (6 to 9).
  lv::string subject{"id 12-345 end"};
  // Must stay the name of group 1 in the patterns, or the retrievals by name would look up a group
  // that is not there.
  lv::string name{"first"};
  lv::int32s starts, ends;
  lv::string substring;
  lv::bytes before, capture, after;
  lv::string s_before, s_match, s_after;
  lv::int32s_2d offsets;
  // Refers to one group by name and the other by number, so both forms of reference are met by the
  // default call.
  lv::string replacement{"<${first}|$2>"}, result;
  // Arrays of strings that bring strings, and null ones, to reuse.
  lv::strings_2d strings{1, 3, {"old", nullptr, "older"}};
  lv::strings fields{{"x", nullptr, "y", "z"}};
  entry::outputs out;

  // The outputs are wired once and shared by the calls of a sequence, so a second call meets
  // whatever the first left in them.
  world() {
    out.starts = starts;
    out.ends = ends;
    out.substring = substring;
    out.before = before;
    out.capture = capture;
    out.after = after;
    out.s_before = s_before;
    out.s_match = s_match;
    out.s_after = s_after;
    out.offsets = offsets;
    out.result = result;
    out.strings = strings;
    out.fields = fields;
  }
  // The arguments every call starts from.
  entry::inputs in() const {
    // Pattern, node, flags and counts keep the defaults of entry::inputs; a sequence that needs
    // them sets them in its own lambda.
    entry::inputs in;
    in.handle = handle;
    in.subject = subject;
    in.name = name;
    in.replacement = replacement;
    return in;
  }
};

// How the sweep calls one entry point (its row of the table): what it sets
// apart from world's arguments, and any calls around it.
struct sequence {
  // Compared as text with the name in the table, so it must be spelled exactly as in the row.
  const char *function;
  // When true, run_in_world compiles nothing first, and w.handle is 0 unless the sequence stores a
  // handle there.
  bool creates;  // the sequence makes (and closes) its own handle
  // A plain function pointer, so the lambdas in the list can capture nothing and take what they
  // need from world or from constants.
  void (*run)(world &, const entry::entry_point &, ErrorCluster *);
};

// Serves both as preparation inside a sequence and, in run_in_world, as the proof that a handle
// still works after a fault.
void match(world &w, ErrorCluster *e) {
  zorvat_exec2(w.handle, w.subject, 0, ZORVAT_KEEP_SUBJECT, 0, w.starts, w.ends, e);
}

// Calls the entry point with world's arguments changed by `set`.
template <typename Set>
void call(world &w, const entry::entry_point &ep, ErrorCluster *e, Set set) {
  // Built afresh for each call, so what `set` changes for one call does not carry over to the next
  // one of the same sequence.
  entry::inputs in = w.in();
  set(in);
  ep.call(in, w.out, e);
}

void plain(world &w, const entry::entry_point &ep, ErrorCluster *e) {
  call(w, ep, e, [](entry::inputs &) {});
}

// A match first, so that retrieval reads a record with a kept subject.
template <int32_t kIndex>
void after_a_match(world &w, const entry::entry_point &ep, ErrorCluster *e) {
  // The match and the retrieval share one error cluster and one fault count: a fault that hits the
  // match reaches the retrieval as its incoming error, and higher k move on into the retrieval
  // itself.
  match(w, e);
  call(w, ep, e, [](entry::inputs &in) { in.index = kIndex; });
}

const std::string kPattern = "(?<first>\\d+)-(\\d+)";

// The list is one static vector, so the pointers into it that swept() hands out stay valid for the
// whole sweep.
const std::vector<sequence> &sequences() {
  static const std::vector<sequence> all = {
      {"zorvat_create", true,
       [](world &w, const entry::entry_point &ep, ErrorCluster *e) {
         lv::string p(kPattern);
         call(w, ep, e, [&](entry::inputs &in) { in.pattern = p; });
         // Passes the new handle to run_in_world, which matches with it and closes it; without
         // this its memory would still be live when the run is checked.
         w.handle = w.out.created;
       }},
      {"zorvat_create2", true,
       [](world &w, const entry::entry_point &ep, ErrorCluster *e) {
         lv::string p(kPattern);
         call(w, ep, e, [&](entry::inputs &in) {
           in.pattern = p;
           in.flags = ZORVAT_KEEP_SUBJECT;
           // Caseless matching makes no difference to digits and a hyphen, so the match made after
           // the run still succeeds.
           in.options = PCRE_CASELESS;
         });
         w.handle = w.out.created;
       }},
      {"zorvat_create_owned", true,
       [](world &w, const entry::entry_point &ep, ErrorCluster *e) {
         // A node's run: its list made, grown past its first size, closed.
         void *node = nullptr;
         lv::string p(kPattern);
         // The list is full at eight open handles, so the ninth create is the one that grows it.
         // The creates share one cluster: once one fails, the rest see an incoming error and make
         // nothing.
         for (int i = 0; i < 9; i++)
           call(w, ep, e, [&](entry::inputs &in) {
             in.pattern = p;
             in.flags = ZORVAT_KEEP_SUBJECT;
             in.node = &node;
           });
         // Closes whatever was registered before a fault stopped the creates. w.handle stays 0, so
         // run_in_world has no handle of its own to try or close.
         zorvat_node_unreserve(&node);
       }},
      {"zorvat_node_reserve", true,
       [](world &w, const entry::entry_point &ep, ErrorCluster *e) {
         // A list an earlier run left is closed by the next run's reserve.
         void *node = nullptr;
         lv::string p(kPattern);
         zorvat_handle h = 0;
         // The value in h is dropped on purpose: the node owns the handle, and only the reserve
         // below closes it. Were it to miss the handle, the live count after the run would show
         // it.
         zorvat_create_owned(&h, p, 0, 0, &node, e);
         call(w, ep, e, [&](entry::inputs &in) { in.node = &node; });
       }},
      {"zorvat_node_unreserve", true,
       [](world &w, const entry::entry_point &ep, ErrorCluster *e) {
         void *node = nullptr;
         lv::string p(kPattern);
         zorvat_handle h = 0;
         zorvat_create_owned(&h, p, 0, 0, &node, e);
         // A second handle makes the unreserve walk a list of more than one entry.
         zorvat_create_owned(&h, p, 0, 0, &node, e);
         call(w, ep, e, [&](entry::inputs &in) { in.node = &node; });
       }},
      {"zorvat_node_abort", true,
       [](world &w, const entry::entry_point &ep, ErrorCluster *e) {
         void *node = nullptr;
         zorvat_node_reserve(&node);
         lv::string p(kPattern);
         zorvat_handle h = 0;
         zorvat_create_owned(&h, p, 0, 0, &node, e);
         // Leaves the handle with a match made under ZORVAT_KEEP_SUBJECT, so the abort has the
         // results of a match to free as well as the compiled pattern.
         zorvat_exec2(h, w.subject, 0, ZORVAT_KEEP_SUBJECT, 0, w.starts, w.ends, e);
         call(w, ep, e, [&](entry::inputs &in) { in.node = &node; });
       }},
      {"zorvat_exec", false,
       [](world &w, const entry::entry_point &ep, ErrorCluster *e) {
         call(w, ep, e, [](entry::inputs &in) { in.flags = ZORVAT_KEEP_SUBJECT; });
       }},
      {"zorvat_exec2", false,
       [](world &w, const entry::entry_point &ep, ErrorCluster *e) {
         call(w, ep, e, [](entry::inputs &in) { in.flags = ZORVAT_KEEP_SUBJECT; });
       }},
      {"zorvat_dfa_exec", false,
       [](world &w, const entry::entry_point &ep, ErrorCluster *e) {
         // This form takes its ovector and workspace counts from the caller; the zorvat_dfa_exec2
         // sequence below leaves both at their defaults.
         call(w, ep, e, [](entry::inputs &in) {
           in.flags = ZORVAT_KEEP_SUBJECT;
           in.slots = 4;
           in.workspace = 40;
         });
       }},
      {"zorvat_dfa_exec2", false,
       [](world &w, const entry::entry_point &ep, ErrorCluster *e) {
         call(w, ep, e, [](entry::inputs &in) { in.flags = ZORVAT_KEEP_SUBJECT; });
       }},
      {"zorvat_exec_substring", false,
       [](world &w, const entry::entry_point &ep, ErrorCluster *e) {
         call(w, ep, e, [](entry::inputs &in) { in.index = 2; });
       }},
      {"zorvat_exec_substring2", false,
       [](world &w, const entry::entry_point &ep, ErrorCluster *e) {
         call(w, ep, e, [](entry::inputs &in) {
           in.flags = ZORVAT_KEEP_SUBJECT;
           in.index = 1;
         });
       }},
      {"zorvat_dfa_exec_substring", false,
       [](world &w, const entry::entry_point &ep, ErrorCluster *e) {
         call(w, ep, e, [](entry::inputs &in) {
           in.slots = 3;
           in.workspace = 30;
         });
       }},
      {"zorvat_dfa_exec_substring2", false,
       [](world &w, const entry::entry_point &ep, ErrorCluster *e) {
         call(w, ep, e, [](entry::inputs &in) { in.flags = ZORVAT_KEEP_SUBJECT; });
       }},
      {"zorvat_exec_substring_ba", false,
       [](world &w, const entry::entry_point &ep, ErrorCluster *e) {
         call(w, ep, e, [](entry::inputs &in) { in.index = 1; });
       }},
      {"zorvat_exec_substring_ba2", false,
       [](world &w, const entry::entry_point &ep, ErrorCluster *e) {
         // Holds no digits, so the call takes the no-match path, whose code 65303 is among the
         // documented ones.
         lv::string other("nothing here");
         call(w, ep, e, [&](entry::inputs &in) {
           in.subject = other;
           in.flags = ZORVAT_KEEP_SUBJECT;
         });
       }},
      {"zorvat_dfa_exec_substring_ba", false,
       [](world &w, const entry::entry_point &ep, ErrorCluster *e) {
         // PCRE asks for a DFA workspace of at least 20 elements, so this call sits at the lower
         // end of the usable range.
         call(w, ep, e, [](entry::inputs &in) {
           in.slots = 2;
           in.workspace = 20;
         });
       }},
      {"zorvat_dfa_exec_substring_ba2", false,
       [](world &w, const entry::entry_point &ep, ErrorCluster *e) {
         call(w, ep, e, [](entry::inputs &in) { in.flags = ZORVAT_KEEP_SUBJECT; });
       }},
      {"zorvat_get_substring_by_index", false, after_a_match<1>},
      {"zorvat_get_substring_by_index_ba", false, after_a_match<2>},
      {"zorvat_get_substring_from_subject", false, after_a_match<0>},
      {"zorvat_get_substring", false, after_a_match<1>},
      {"zorvat_get_named_substring_index", false, after_a_match<0>},
      {"zorvat_get_substring_index", false, after_a_match<0>},
      {"zorvat_get_named_substring", false, after_a_match<0>},
      {"zorvat_get_named_substring_ba", false, after_a_match<0>},
      {"zorvat_get_named_substring_by_index", false, after_a_match<0>},
      {"zorvat_regex_string", false,
       [](world &w, const entry::entry_point &ep, ErrorCluster *e) {
         // This entry point is given its own pattern instead of relying on the handle; index 2 is
         // the named group, "345" in the default subject.
         lv::string p("(\\d+)-(?<x>\\d+)");
         call(w, ep, e, [&](entry::inputs &in) {
           in.pattern = p;
           in.index = 2;
         });
         // The group is never closed, so the compile is refused and the path that cleans up after
         // a bad pattern is swept too.
         lv::string bad("(\\d+");
         // A cluster of its own lets the second call run even when the first left an error. Only
         // the first cluster's code is checked by run_in_world; this call still counts towards k
         // and towards the leak checks.
         lv::cluster second;
         call(w, ep, second.get(), [&](entry::inputs &in) { in.pattern = bad; });
       }},
      {"zorvat_exec_all", false,
       [](world &w, const entry::entry_point &ep, ErrorCluster *e) {
         // Seventeen matches in one call, against the single one in the default subject, so the
         // results need far more room.
         lv::string many(
             "1-2 33-44 555-666 7-8 9-0 11-22 33-44 55-66 77-88 99-00 12-34 56-78 "
             "90-12 34-56 78-90 12-34 56-78");
         call(w, ep, e, [&](entry::inputs &in) {
           in.subject = many;
           in.flags = ZORVAT_KEEP_SUBJECT;
         });
       }},
      {"zorvat_exec_all2", false,
       [](world &w, const entry::entry_point &ep, ErrorCluster *e) {
         call(w, ep, e, [](entry::inputs &in) { in.flags = ZORVAT_KEEP_SUBJECT; });
         // Without a digit there is no match, so this call covers the empty result, written over
         // outputs the call before it has just filled.
         lv::string none("nothing");
         lv::cluster second;
         call(w, ep, second.get(), [&](entry::inputs &in) { in.subject = none; });
       }},
      {"zorvat_replace", false, plain},
      {"zorvat_replace2", false,
       [](world &w, const entry::entry_point &ep, ErrorCluster *e) {
         // The first match starts only at offset 400, so a long stretch of unmatched text comes
         // before it; max is 2 while the subject holds three matches.
         lv::string many(std::string(400, ' ') + "1-2 33-44 555-666");
         call(w, ep, e, [&](entry::inputs &in) {
           in.subject = many;
           in.max = 2;
         });
         lv::string none("nothing");
         lv::cluster second;
         call(w, ep, second.get(), [&](entry::inputs &in) {
           in.subject = none;
           in.flags = ZORVAT_KEEP_SUBJECT;
         });
         // The pattern has groups 1 and 2 only, so this replacement names a group that does not
         // exist.
         lv::string bad("$9");
         lv::cluster third;
         call(w, ep, third.get(), [&](entry::inputs &in) { in.replacement = bad; });
       }},
      {"zorvat_find_all", false,
       [](world &w, const entry::entry_point &ep, ErrorCluster *e) {
         // Eleven matches, well past the single row of three strings that world.strings starts
         // with.
         lv::string many("1-2 33-44 555-666 7-8 9-0 11-22 33-44 55-66 77-88 99-00 12-34");
         call(w, ep, e, [&](entry::inputs &in) {
           in.subject = many;
           in.flags = ZORVAT_KEEP_SUBJECT;
         });
       }},
      {"zorvat_find_all2", false,
       [](world &w, const entry::entry_point &ep, ErrorCluster *e) {
         // The default subject has one match, and with its two groups that makes three strings,
         // the size of the row world.strings already has.
         call(w, ep, e, [](entry::inputs &in) { in.flags = ZORVAT_KEEP_SUBJECT; });
         lv::string none("nothing");
         lv::cluster second;
         call(w, ep, second.get(), [&](entry::inputs &in) { in.subject = none; });
       }},
      {"zorvat_split", false,
       [](world &w, const entry::entry_point &ep, ErrorCluster *e) {
         // Nine matches separate ten pieces of text, more than the four elements world.fields
         // starts with.
         lv::string many("a 1-2 b 33-44 c 555-666 d 7-8 e 9-0 f 11-22 g 33-44 h 55-66 i 77-88 j");
         call(w, ep, e, [&](entry::inputs &in) { in.subject = many; });
       }},
      {"zorvat_split2", false,
       [](world &w, const entry::entry_point &ep, ErrorCluster *e) {
         // The subject both begins and ends with a match, so the outermost pieces are empty; max
         // is 2 while there are four matches.
         lv::string many("1-2 33-44 555-666 7-8");
         call(w, ep, e, [&](entry::inputs &in) {
           in.subject = many;
           in.max = 2;
         });
         lv::string none("nothing");
         lv::cluster second;
         call(w, ep, second.get(), [&](entry::inputs &in) {
           in.subject = none;
           in.flags = ZORVAT_KEEP_SUBJECT;
         });
       }},
      {"zorvat_close", false, plain},
  };
  return all;
}

// Every entry point of the table with its sequence; a row without one fails.
std::vector<std::pair<const entry::entry_point *, const sequence *>> swept() {
  std::vector<std::pair<const entry::entry_point *, const sequence *>> pairs;
  for (const entry::entry_point &ep : entry::kEntryPoints) {
    const sequence *found = nullptr;
    for (const sequence &s : sequences())
      if (std::string(s.function) == ep.name) found = &s;
    // A non-fatal check, so one missing sequence is reported and the other rows are still swept;
    // the row itself is left out of the pairs, which keeps null pointers away from sweep().
    EXPECT_NE(found, nullptr) << ep.name << " has no sequence in the sweep";
    if (found != nullptr) pairs.push_back({&ep, found});
  }
  // Also catches two sequences for one function: the loop above keeps the last, so one row with
  // two sequences gives 1 pair against 2.
  EXPECT_EQ(pairs.size(), sequences().size()) << "a sequence for a function that is not a row";
  return pairs;
}

enum class fault { heap, resize, new_handle };

// Kept apart from run_with_fault so that world and the clusters are destroyed on return, before
// the leak checks count what is left.
bool run_in_world(const entry::entry_point &ep, const sequence &s, fault kind, int64_t k,
                  heap_hooks::scope &heap);

// Runs one sequence with the k-th heap allocation, resize or DSNewHandle
// failing; true when the failure fired (so the sweep goes on).
bool run_with_fault(const entry::entry_point &ep, const sequence &s, fault kind, int64_t k) {
  heap_hooks::scope heap;
  // Taken before world exists, so the handles world makes for itself must be gone again for the
  // counts to agree.
  int64_t handles = standin_live_handles();
  bool fired = run_in_world(ep, s, kind, k, heap);
  EXPECT_EQ(heap.live(), 0) << s.function << " k=" << k;
  EXPECT_EQ(standin_live_handles(), handles) << s.function << " k=" << k << ": LabVIEW handles";
  return fired;
}

bool run_in_world(const entry::entry_point &ep, const sequence &s, fault kind, int64_t k,
                  heap_hooks::scope &heap) {
  world w;
  if (!s.creates) {
    // Keeps the group name that world's name and replacement refer to.
    lv::string p("(?<first>\\d+)-(\\d+)");
    lv::cluster e;
    // Compiled before any fault is armed, so k counts the operations of the sequence and not those
    // of this preparation.
    zorvat_create2(&w.handle, p, 0, 0, e.get());
    EXPECT_TRUE(e.clean());
  }
  int64_t resizes_before = standin_resize_calls();
  int64_t new_handles_before = standin_new_handle_calls();
  if (kind == fault::heap)
    heap.fail_at(k);
  else if (kind == fault::resize)
    standin_fail_resize(static_cast<int32_t>(k), kManagerCode);
  else
    standin_fail_new_handle(static_cast<int32_t>(k));
  int64_t allocations_before = heap.allocations();
  lv::cluster error;
  s.run(w, ep, error.get());
  // The fault fired if the sequence reached its k-th operation, the failed try included. A
  // sequence with three allocations fires for k = 1, 2 and 3; at k = 4 the difference is 3, which
  // ends the sweep of that sequence.
  bool fired = kind == fault::heap     ? heap.allocations() - allocations_before >= k
               : kind == fault::resize ? standin_resize_calls() - resizes_before >= k
                                       : standin_new_handle_calls() - new_handles_before >= k;
  // The faults are disarmed here because one that has not fired would otherwise hit the match and
  // close below, or a later run.
  heap.fail_at(0);
  standin_fail_resize(0, 0);
  standin_fail_new_handle(0);
  EXPECT_TRUE(kDocumented.count(error.code()))
      << s.function << " k=" << k << ": code " << error.code() << " " << error.source();
  // An error must carry a code; a warning, with status 0, may have any documented one, such as
  // 65303 for no match.
  EXPECT_TRUE(error.status() == 0 || error.code() != 0);

  // The handle is still usable, and closing it gives everything back.
  bool closed_by_sequence = std::string(s.function) == "zorvat_close";
  // The zorvat_close sequence leaves its value in w.handle although that handle has been closed,
  // so it is told apart by name.
  if (w.handle != 0 && !closed_by_sequence) {
    lv::cluster after;
    match(w, after.get());
    EXPECT_TRUE(after.clean()) << s.function << " k=" << k << ": " << after.source();
    zorvat_close(w.handle, after.get());
    EXPECT_TRUE(after.clean());
  }
  return fired;
}

// Fails the k-th operation of `kind` in every sequence, k = 1, 2, ... until a
// run completes without reaching it; returns the runs made.
int64_t sweep(fault kind) {
  // Segments first made during a run would still be live at its end and look like a leak. The
  // zorvat_create_owned sequence holds nine handles at once, within the 16 asked for.
  slot_table::warm_up(16);  // the table's segments are kept until unload
  // Counts the runs whose fault fired: a sequence with three allocations is run four times and
  // adds 3.
  int64_t runs = 0;
  for (const auto &[ep, s] : swept()) {
    SCOPED_TRACE(s->function);
    int64_t k = 1;
    while (run_with_fault(*ep, *s, kind, k) && k < 10000) k++, runs++;
    // The limit ends a sequence that never runs clean, and reaching it is a failure.
    EXPECT_LT(k, 10000);
  }
  return runs;
}

TEST(FaultSweep, EveryAllocationOfEveryFunction) {
  int64_t runs = sweep(fault::heap);
  // Stores the count in the test report as well as printing it.
  RecordProperty("heap_runs", static_cast<int>(runs));
  std::printf("heap fault runs: %lld\n", static_cast<long long>(runs));
}

TEST(FaultSweep, EveryResizeOfEveryFunction) {
  std::printf("resize fault runs: %lld\n", static_cast<long long>(sweep(fault::resize)));
}

TEST(FaultSweep, EveryNewHandleOfEveryFunction) {
  std::printf("DSNewHandle fault runs: %lld\n", static_cast<long long>(sweep(fault::new_handle)));
}

// ---- a matching call's own buffers ------------------------------------------------

// Everything a matching call allocates is the record's, freed at close: the
// DFA ovector and workspace, then the kept subject's copy on the next match.
TEST(Failures, NothingLeaksAcrossASweepOfAllocationFailures) {
  for (int64_t k = 1; k <= 4; k++) {
    SCOPED_TRACE(k);
    heap_hooks::scope heap;
    {
      fixture::pattern p("(?<n>b)", ZORVAT_KEEP_SUBJECT);
      fixture::offsets_call c;
      // Armed only after the pattern is compiled, so k = 1 is the first allocation of the matching
      // calls.
      heap.fail_at(k);
      fixture::dfa(c, p, "abc", 4, 30);
      fixture::exec(c, p, "abcd");
      EXPECT_TRUE(c.error.status() == 0 || c.error.code() == 2 || c.error.code() == 42)
          << c.error.code();
    }
    // Checked outside the inner block, once the pattern and the call's outputs have been
    // destroyed.
    EXPECT_EQ(heap.live(), 0);
  }
}

}  // namespace
