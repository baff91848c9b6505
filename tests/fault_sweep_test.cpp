// For a representative call sequence of every exported function: fail the
// 1st, 2nd, ... heap allocation (the library's and PCRE's share one heap),
// and separately the k-th manager resize, until the sequence runs clean.
// Every run must end in success or a documented code, leave the handle
// usable, and give back everything it took.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "heap_hooks.h"
#include "lv.h"

namespace {

constexpr int32_t kManagerCode = 17;  // what the refused resizes answer

// The codes a call may leave after an injected failure, besides success.
const std::set<int32_t> kDocumented = {0,      65303,  65312,  65318,       -65303,
                                       -65307, -65318, -65300, -65316,      -65306,
                                       -65304, 2,      42,     kManagerCode};

// What every sequence works with: one handle with a named group and a kept
// subject, and outputs for every form.
struct world {
  zorvat_handle handle = 0;
  lv::string subject{"id 12-345 end"};
  lv::string name{"first"};
  lv::int32s starts, ends;
  lv::string substring;
  lv::bytes before, capture, after;
  lv::string s_before, s_match, s_after;
  lv::int32s_2d offsets;
  lv::string replacement{"<${first}|$2>"}, result;
  int32_t index = 0, start = 0, end = 0, count = 0;
  uint8_t not_empty = 0;
};

struct sequence {
  const char *function;
  bool creates;  // the sequence makes (and closes) its own handle
  std::function<void(world &, ErrorCluster *)> run;
};

void match(world &w, ErrorCluster *e) {
  zorvat_exec2(w.handle, w.subject, 0, ZORVAT_KEEP_SUBJECT, 0, w.starts, w.ends, e);
}

const std::vector<sequence> &sequences() {
  static const std::vector<sequence> all = {
      {"zorvat_create", true,
       [](world &w, ErrorCluster *e) {
         lv::string p("(?<first>\\d+)-(\\d+)");
         zorvat_create(&w.handle, p, 0, e);
       }},
      {"zorvat_create2", true,
       [](world &w, ErrorCluster *e) {
         lv::string p("(?<first>\\d+)-(\\d+)");
         zorvat_create2(&w.handle, p, ZORVAT_KEEP_SUBJECT, PCRE_CASELESS, e);
       }},
      {"zorvat_create_owned", true,
       [](world &, ErrorCluster *e) {
         // A node's run: its list made, grown past its first size, closed.
         void *node = nullptr;
         lv::string p("(?<first>\\d+)-(\\d+)");
         zorvat_handle h = 0;
         for (int i = 0; i < 9; i++) zorvat_create_owned(&h, p, ZORVAT_KEEP_SUBJECT, 0, &node, e);
         zorvat_node_unreserve(&node);
       }},
      {"zorvat_node_abort", true,
       [](world &w, ErrorCluster *e) {
         void *node = nullptr;
         zorvat_node_reserve(&node);
         lv::string p("(?<first>\\d+)-(\\d+)");
         zorvat_handle h = 0;
         zorvat_create_owned(&h, p, 0, 0, &node, e);
         zorvat_exec2(h, w.subject, 0, ZORVAT_KEEP_SUBJECT, 0, w.starts, w.ends, e);
         zorvat_node_abort(&node);
       }},
      {"zorvat_exec", false,
       [](world &w, ErrorCluster *e) {
         zorvat_exec(w.handle, w.subject, 0, 0x10000000, w.starts, w.ends, e);
       }},
      {"zorvat_exec2", false, match},
      {"zorvat_dfa_exec", false,
       [](world &w, ErrorCluster *e) {
         zorvat_dfa_exec(w.handle, w.subject, 0, 0x10000000, 4, 40, w.starts, w.ends, e);
       }},
      {"zorvat_dfa_exec2", false,
       [](world &w, ErrorCluster *e) {
         zorvat_dfa_exec2(w.handle, w.subject, 0, 1, 0, 0, 0, w.starts, w.ends, e);
       }},
      {"zorvat_exec_substring", false,
       [](world &w, ErrorCluster *e) {
         zorvat_exec_substring(w.handle, w.subject, 0, 0, 2, w.substring, e);
       }},
      {"zorvat_exec_substring2", false,
       [](world &w, ErrorCluster *e) {
         zorvat_exec_substring2(w.handle, w.subject, 0, 1, 0, 1, w.substring, e);
       }},
      {"zorvat_dfa_exec_substring", false,
       [](world &w, ErrorCluster *e) {
         zorvat_dfa_exec_substring(w.handle, w.subject, 0, 0, 0, 3, 30, w.substring, e);
       }},
      {"zorvat_dfa_exec_substring2", false,
       [](world &w, ErrorCluster *e) {
         zorvat_dfa_exec_substring2(w.handle, w.subject, 0, 1, 0, 0, 0, 0, w.substring, e);
       }},
      {"zorvat_exec_substring_ba", false,
       [](world &w, ErrorCluster *e) {
         zorvat_exec_substring_ba(w.handle, w.subject, 0, 0, 1, w.before, w.capture, w.after, e);
       }},
      {"zorvat_exec_substring_ba2", false,
       [](world &w, ErrorCluster *e) {
         lv::string other("nothing here");
         zorvat_exec_substring_ba2(w.handle, other, 0, 1, 0, 0, w.before, w.capture, w.after, e);
       }},
      {"zorvat_dfa_exec_substring_ba", false,
       [](world &w, ErrorCluster *e) {
         zorvat_dfa_exec_substring_ba(w.handle, w.subject, 0, 0, 0, 2, 20, w.before, w.capture,
                                      w.after, e);
       }},
      {"zorvat_dfa_exec_substring_ba2", false,
       [](world &w, ErrorCluster *e) {
         zorvat_dfa_exec_substring_ba2(w.handle, w.subject, 0, 1, 0, 0, 0, 0, w.before, w.capture,
                                       w.after, e);
       }},
      {"zorvat_get_substring_by_index", false,
       [](world &w, ErrorCluster *e) {
         match(w, e);
         zorvat_get_substring_by_index(w.handle, 1, w.substring, e);
       }},
      {"zorvat_get_substring_by_index_ba", false,
       [](world &w, ErrorCluster *e) {
         match(w, e);
         zorvat_get_substring_by_index_ba(w.handle, 2, w.before, w.capture, w.after, e);
       }},
      {"zorvat_get_substring_from_subject", false,
       [](world &w, ErrorCluster *e) {
         match(w, e);
         zorvat_get_substring_from_subject(w.handle, w.subject, 0, w.substring, e);
       }},
      {"zorvat_get_substring", false,
       [](world &w, ErrorCluster *e) {
         match(w, e);
         zorvat_get_substring(w.handle, w.subject, 1, w.substring, e);
       }},
      {"zorvat_get_named_substring_index", false,
       [](world &w, ErrorCluster *e) {
         match(w, e);
         zorvat_get_named_substring_index(w.handle, w.name, &w.index, e);
       }},
      {"zorvat_get_substring_index", false,
       [](world &w, ErrorCluster *e) {
         match(w, e);
         zorvat_get_substring_index(w.handle, w.name, &w.index, e);
       }},
      {"zorvat_get_named_substring", false,
       [](world &w, ErrorCluster *e) {
         match(w, e);
         zorvat_get_named_substring(w.handle, w.name, w.substring, e);
       }},
      {"zorvat_get_named_substring_ba", false,
       [](world &w, ErrorCluster *e) {
         match(w, e);
         zorvat_get_named_substring_ba(w.handle, w.name, w.before, w.capture, w.after, e);
       }},
      {"zorvat_get_named_substring_by_index", false,
       [](world &w, ErrorCluster *e) {
         match(w, e);
         zorvat_get_named_substring_by_index(w.handle, 0, w.substring, e);
       }},
      {"zorvat_regex_string", false,
       [](world &w, ErrorCluster *e) {
         lv::string p("(\\d+)-(?<x>\\d+)");
         zorvat_regex_string(w.subject, p, &w.not_empty, w.s_before, w.s_match, w.s_after, 0, 2,
                             &w.start, &w.end, e);
         lv::string bad("(\\d+");
         lv::cluster second;
         zorvat_regex_string(w.subject, bad, &w.not_empty, w.s_before, w.s_match, w.s_after, 0, 0,
                             &w.start, &w.end, second.get());
       }},
      {"zorvat_exec_all", false,
       [](world &w, ErrorCluster *e) {
         lv::string many(
             "1-2 33-44 555-666 7-8 9-0 11-22 33-44 55-66 77-88 99-00 12-34 56-78 "
             "90-12 34-56 78-90 12-34 56-78");
         zorvat_exec_all(w.handle, many, 0, 0x10000000, w.offsets, &w.count, e);
       }},
      {"zorvat_exec_all2", false,
       [](world &w, ErrorCluster *e) {
         zorvat_exec_all2(w.handle, w.subject, 0, ZORVAT_KEEP_SUBJECT, 0, w.offsets, &w.count, e);
         lv::string none("nothing");
         lv::cluster second;
         zorvat_exec_all2(w.handle, none, 0, 0, 0, w.offsets, &w.count, second.get());
       }},
      {"zorvat_replace", false,
       [](world &w, ErrorCluster *e) {
         zorvat_replace(w.handle, w.subject, 0, 0, w.replacement, 0, w.result, &w.count, e);
       }},
      {"zorvat_replace2", false,
       [](world &w, ErrorCluster *e) {
         lv::string many(std::string(400, ' ') + "1-2 33-44 555-666");
         zorvat_replace2(w.handle, many, 0, 0, 0, w.replacement, 2, w.result, &w.count, e);
         lv::string none("nothing");
         lv::cluster second;
         zorvat_replace2(w.handle, none, 0, 1, 0, w.replacement, 0, w.result, &w.count,
                         second.get());
         lv::string bad("$9");
         lv::cluster third;
         zorvat_replace2(w.handle, w.subject, 0, 0, 0, bad, 0, w.result, &w.count, third.get());
       }},
      {"zorvat_close", false, [](world &w, ErrorCluster *e) { zorvat_close(w.handle, e); }},
  };
  return all;
}

enum class fault { heap, resize };

// Runs one sequence with the k-th heap allocation or resize failing; true
// when the failure fired (so the sweep goes on).
bool run_with_fault(const sequence &s, fault kind, int64_t k) {
  heap_hooks::scope heap;
  world w;
  if (!s.creates) {
    lv::string p("(?<first>\\d+)-(\\d+)");
    lv::cluster e;
    zorvat_create2(&w.handle, p, 0, 0, e.get());
    EXPECT_TRUE(e.clean());
  }
  int64_t resizes_before = standin_resize_calls();
  if (kind == fault::heap)
    heap.fail_at(k);
  else
    standin_fail_resize(static_cast<int32_t>(k), kManagerCode);
  int64_t allocations_before = heap.allocations();
  lv::cluster error;
  s.run(w, error.get());
  bool fired = kind == fault::heap ? heap.allocations() - allocations_before >= k
                                   : standin_resize_calls() - resizes_before >= k;
  heap.fail_at(0);
  standin_fail_resize(0, 0);
  EXPECT_TRUE(kDocumented.count(error.code()))
      << s.function << " k=" << k << ": code " << error.code() << " " << error.source();
  EXPECT_TRUE(error.status() == 0 || error.code() != 0);

  // The handle is still usable, and closing it gives everything back.
  bool closed_by_sequence = std::string(s.function) == "zorvat_close";
  if (w.handle != 0 && !closed_by_sequence) {
    lv::cluster after;
    match(w, after.get());
    EXPECT_TRUE(after.clean()) << s.function << " k=" << k << ": " << after.source();
    zorvat_close(w.handle, after.get());
    EXPECT_TRUE(after.clean());
  }
  EXPECT_EQ(heap.live(), 0) << s.function << " k=" << k;
  return fired;
}

TEST(FaultSweep, EveryAllocationOfEveryFunction) {
  int64_t runs = 0;
  for (const sequence &s : sequences()) {
    SCOPED_TRACE(s.function);
    int64_t k = 1;
    while (run_with_fault(s, fault::heap, k) && k < 10000) k++, runs++;
    EXPECT_LT(k, 10000);
  }
  RecordProperty("heap_runs", static_cast<int>(runs));
  std::printf("heap fault runs: %lld\n", static_cast<long long>(runs));
}

TEST(FaultSweep, EveryResizeOfEveryFunction) {
  int64_t runs = 0;
  for (const sequence &s : sequences()) {
    SCOPED_TRACE(s.function);
    int64_t k = 1;
    while (run_with_fault(s, fault::resize, k) && k < 10000) k++, runs++;
    EXPECT_LT(k, 10000);
  }
  std::printf("resize fault runs: %lld\n", static_cast<long long>(runs));
}

}  // namespace
