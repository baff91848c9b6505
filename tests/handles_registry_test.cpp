// The registry's table of slots, its ring and the handle values it counts
// out, the record a compile builds, the registry lock's time-out and the
// handle's turn: what the exported functions do not show.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <type_traits>
#include <vector>

#include "handles/lease.h"
#include "handles/library.h"
#include "handles/record.h"
#include "handles/registry.h"
#include "handles/registry_lock.h"
#include "heap_hooks.h"
#include "lv.h"
#include "match_fixture.h"
#include "platform/platform.h"
#include "slot_table.h"

namespace {

auto *fake_record(uintptr_t n) { return reinterpret_cast<pattern_record *>(n * 16); }

// Both forms of handle values, on every build: the 4-byte one is the
// 32-bit libraries', instantiated here on a 64-bit build too.
template <class Values>
class Table : public ::testing::Test {};
#if UINTPTR_MAX > 0xFFFFFFFFu
using Forms = ::testing::Types<narrow_values, wide_values>;
#else
using Forms = ::testing::Types<narrow_values>;
#endif
TYPED_TEST_SUITE(Table, Forms);

// Walks the ring both ways and checks every invariant against `expected`.
template <class V>
void expect_ring(const basic_registry<V> *r, const std::vector<handle_slot *> &expected) {
  ASSERT_EQ(registry_count(r), static_cast<int64_t>(expected.size()));
  if (expected.empty()) {
    EXPECT_EQ(r->first, nullptr);
    EXPECT_EQ(r->last, nullptr);
    return;
  }
  EXPECT_EQ(r->first, expected.front());
  EXPECT_EQ(r->last, expected.back());
  EXPECT_EQ(r->first->previous, r->last);
  EXPECT_EQ(r->last->next, r->first);
  handle_slot *node = r->first;
  for (handle_slot *want : expected) {
    EXPECT_EQ(node, want);
    EXPECT_EQ(node->next->previous, node);
    EXPECT_EQ(registry_find(r, node->value), node);
    node = node->next;
  }
}

template <class V>
void remove_all(basic_registry<V> *r) {
  while (registry_count(r) > 0) registry_remove(r, registry_first(r));
}

uintptr_t value_of(const handle_slot *slot) { return slot->value.load(); }

TYPED_TEST(Table, AppendAndRemoveKeepTheRing) {
  auto *r = registry_create<TypeParam>();
  ASSERT_NE(r, nullptr);
  expect_ring(r, {});
  handle_slot *a = registry_append(r, fake_record(1));
  expect_ring(r, {a});
  EXPECT_EQ(a->next, a);
  EXPECT_EQ(a->previous, a);
  EXPECT_EQ(registry_remove(r, a), fake_record(1));
  expect_ring(r, {});
  a = registry_append(r, fake_record(1));
  handle_slot *b = registry_append(r, fake_record(2));
  handle_slot *c = registry_append(r, fake_record(3));
  expect_ring(r, {a, b, c});
  EXPECT_EQ(registry_record(r, b), fake_record(2));
  EXPECT_EQ(registry_remove(r, b), fake_record(2));
  expect_ring(r, {a, c});
  EXPECT_EQ(registry_remove(r, a), fake_record(1));
  expect_ring(r, {c});
  handle_slot *d = registry_append(r, fake_record(4));
  expect_ring(r, {c, d});
  EXPECT_EQ(registry_remove(r, d), fake_record(4));
  EXPECT_EQ(registry_remove(r, c), fake_record(3));
  expect_ring(r, {});
  EXPECT_EQ(registry_unlink(r, c), nullptr) << "unlinking from an empty registry";
  EXPECT_EQ(registry_destroy(r), 0);
}

TYPED_TEST(Table, NullArguments) {
  using R = basic_registry<TypeParam>;
  EXPECT_EQ(registry_destroy(static_cast<R *>(nullptr)), 1);
  EXPECT_EQ(registry_append(static_cast<R *>(nullptr), fake_record(1)), nullptr);
  EXPECT_EQ(registry_find(static_cast<R *>(nullptr), kFirstHandleValue), nullptr);
  EXPECT_EQ(registry_first(static_cast<R *>(nullptr)), nullptr);
  EXPECT_EQ(registry_count(static_cast<R *>(nullptr)), -1);
  EXPECT_EQ(registry_record(static_cast<R *>(nullptr), nullptr), nullptr);
  auto *r = registry_create<TypeParam>();
  EXPECT_EQ(registry_remove(r, nullptr), nullptr);
  EXPECT_EQ(registry_record(r, nullptr), nullptr);
  EXPECT_EQ(registry_find(r, 0), nullptr);
  registry_destroy(r);
}

TYPED_TEST(Table, FindNeverReadsThroughTheCandidate) {
  // Unmapped and misaligned addresses would fault if they were read; the
  // live slot's own address is no handle either, nor are values naming
  // slots whose segment does not exist, nor (4-byte form) values above 32
  // bits.
  auto *r = registry_create<TypeParam>();
  handle_slot *live = registry_append(r, fake_record(1));
  for (uintptr_t bogus :
       {uintptr_t(8), uintptr_t(0x1001), ~uintptr_t(0) - 7, uintptr_t(0xFFFF800000000000ull),
        reinterpret_cast<uintptr_t>(live), uintptr_t(0x1FFFF), value_of(live) + 0x100,
        value_of(live) ^ (uintptr_t{1} << TypeParam::kSlotBits),
        uintptr_t((uint64_t{1} << 32) | value_of(live))}) {
    if (bogus == value_of(live)) continue;  // the 8-byte form's generation bit
    EXPECT_EQ(registry_find(r, bogus), nullptr) << std::hex << bogus;
  }
  EXPECT_EQ(registry_find(r, value_of(live)), live);
  EXPECT_EQ(registry_slot(r, value_of(live)), live);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(live) % 64, 0u) << "a slot is a cache line";
  registry_remove(r, live);
  registry_destroy(r);
}

// ---- handle values -------------------------------------------------------------

TYPED_TEST(Table, AClosedValueStaysDeadWhenItsSlotComesBack) {
  heap_hooks::scope heap;
  auto *r = registry_create<TypeParam>();
  handle_slot *keep = registry_append(r, fake_record(1));
  std::vector<uintptr_t> closed;
  // Each round frees a slot and at once takes one, which the 8-byte form
  // hands back the same slot; the last round empties the registry.
  for (int round = 0; round < 4; round++) {
    if (round == 3) registry_remove(r, keep);
    handle_slot *a = registry_append(r, fake_record(2));
    uintptr_t a_value = a->value;
    registry_remove(r, a);
    closed.push_back(a_value);
    handle_slot *b = registry_append(r, fake_record(3));
    EXPECT_NE(value_of(b), a_value);
    EXPECT_EQ(registry_find(r, b->value), b);
    for (uintptr_t v : closed) EXPECT_EQ(registry_find(r, v), nullptr) << round;
    closed.push_back(b->value);
    registry_remove(r, b);
  }
  EXPECT_EQ(heap.live(), 2) << "only the registry and its first segment are left";
  registry_destroy(r);
  EXPECT_EQ(heap.live(), 0);
}

constexpr uint64_t kLastNarrowValue = 0xFFFFFFFFu;

TEST(Values, WrapAroundSkipsZeroSmallValuesAndTakenSlots) {
  // Live at the top of the counter's range and at the bottom of the values
  // handed out: a counter that comes round must pass over all of them, and
  // over every value whose slot one of them holds.
  auto *r = registry_create<narrow_values>();
  registry_set_next_value(r, kLastNarrowValue - 1);
  handle_slot *top1 = registry_append(r, fake_record(1));
  handle_slot *top2 = registry_append(r, fake_record(2));
  handle_slot *low1 = registry_append(r, fake_record(3));
  handle_slot *low2 = registry_append(r, fake_record(4));
  ASSERT_EQ(value_of(top1), kLastNarrowValue - 1);
  ASSERT_EQ(value_of(top2), kLastNarrowValue);
  ASSERT_EQ(value_of(low1), kFirstHandleValue) << "0 and the small values are skipped";
  ASSERT_EQ(value_of(low2), kFirstHandleValue + 1);

  struct row {
    const char *what;
    uint64_t next;
    uint64_t want;
  };
  const row rows[] = {
      {"live at the top, 0, live at the bottom", kLastNarrowValue - 1, kFirstHandleValue + 2},
      {"the last live value", kLastNarrowValue, kFirstHandleValue + 2},
      {"0", 0, kFirstHandleValue + 2},
      {"a small value", 1, kFirstHandleValue + 2},
      {"the last small value", kFirstHandleValue - 1, kFirstHandleValue + 2},
      {"free just below the live ones at the top", kLastNarrowValue - 2, kLastNarrowValue - 2},
      {"free just above the live ones at the bottom", kFirstHandleValue + 2, kFirstHandleValue + 2},
      {"another generation of taken slots", 0x70000, 0x70002},
      {"the taken slots of the top's generation", 0xFFFF0000u, 0xFFFF0002u},
      {"past the 32 bits", uint64_t{1} << 32, kFirstHandleValue + 2},
  };
  for (const row &w : rows) {
    SCOPED_TRACE(w.what);
    registry_set_next_value(r, w.next);
    handle_slot *n = registry_append(r, fake_record(5));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(value_of(n), w.want);
    registry_remove(r, n);
  }
  expect_ring(r, {top1, top2, low1, low2});
  remove_all(r);
  registry_destroy(r);
}

TEST(Values, FailedRegistrationAtTheWrapSpendsNoValueAndLeaksNothing) {
  heap_hooks::scope heap;
  auto *r = registry_create<narrow_values>();
  // Four live handles below the wrap-around and the first segment's 64
  // slots full above it: the next value's slot, 64, is in a segment not
  // allocated yet.
  registry_set_next_value(r, kLastNarrowValue - 3);
  std::vector<handle_slot *> nodes;
  for (int i = 0; i < 68; i++) nodes.push_back(registry_append(r, fake_record(i + 1)));
  ASSERT_EQ(value_of(nodes[3]), kLastNarrowValue);
  ASSERT_EQ(value_of(nodes[4]), kFirstHandleValue);
  ASSERT_EQ(value_of(nodes[67]), kFirstHandleValue + 63);
  // Failing the segment leaves the ring, the table and the counter as they
  // were.
  const int64_t blocks = heap.live();
  heap.fail_at(1);
  EXPECT_EQ(registry_append(r, fake_record(99)), nullptr);
  expect_ring(r, nodes);
  EXPECT_EQ(heap.live(), blocks);
  EXPECT_EQ(r->segments[1].load(), nullptr);
  nodes.push_back(registry_append(r, fake_record(99)));
  EXPECT_EQ(value_of(nodes.back()), kFirstHandleValue + 64);
  EXPECT_NE(r->segments[1].load(), nullptr);
  expect_ring(r, nodes);
  remove_all(r);
  registry_destroy(r);
  EXPECT_EQ(heap.live(), 0);
}

TEST(Values, AtMost65536HandlesAtOnceWithFourByteValues) {
  heap_hooks::scope heap;
  auto *r = registry_create<narrow_values>();
  std::vector<handle_slot *> nodes;
  for (uintptr_t i = 0; i < 65536; i++) nodes.push_back(registry_append(r, fake_record(i + 1)));
  ASSERT_EQ(registry_count(r), 65536);
  for (handle_slot *n : nodes) ASSERT_NE(n, nullptr);
  const int64_t blocks = heap.live();
  EXPECT_EQ(registry_append(r, fake_record(1)), nullptr) << "every slot is taken";
  EXPECT_EQ(heap.live(), blocks);
  // One given back is found however far the counter has to walk to it.
  uintptr_t closed = value_of(nodes[40000]);
  registry_remove(r, nodes[40000]);
  nodes[40000] = registry_append(r, fake_record(2));
  ASSERT_NE(nodes[40000], nullptr);
  EXPECT_EQ(value_of(nodes[40000]) & 0xFFFF, closed & 0xFFFF);
  EXPECT_EQ(value_of(nodes[40000]), closed + 0x10000) << "the next generation";
  remove_all(r);
  registry_destroy(r);
  EXPECT_EQ(heap.live(), 0);
}

#if UINTPTR_MAX > 0xFFFFFFFFu
TEST(Values, EightByteValuesReuseSlotsFirstInFirstOutAndWrapTheirGeneration) {
  auto *r = registry_create<wide_values>();
  std::vector<handle_slot *> nodes;
  for (int i = 0; i < 4; i++) nodes.push_back(registry_append(r, fake_record(i + 1)));
  for (int i = 0; i < 4; i++)
    EXPECT_EQ(value_of(nodes[i]), (uintptr_t{1} << 32) | uintptr_t(i)) << "generation 1";
  // Given back 2, 0, 3: taken again in that order, before any fresh slot.
  for (int i : {2, 0, 3}) registry_remove(r, nodes[i]);
  for (int i : {2, 0, 3}) {
    handle_slot *again = registry_append(r, fake_record(9));
    EXPECT_EQ(again, nodes[i]);
    EXPECT_EQ(value_of(again), (uintptr_t{2} << 32) | uintptr_t(i));
  }
  EXPECT_EQ(value_of(registry_append(r, fake_record(9))), (uintptr_t{1} << 32) | 4u) << "fresh";
  // A slot's generation passes over 0 when it comes round.
  registry_remove(r, nodes[1]);
  registry_set_generation(nodes[1], 0xFFFFFFFEu);
  handle_slot *top = registry_append(r, fake_record(9));
  ASSERT_EQ(top, nodes[1]);
  EXPECT_EQ(value_of(top), (uintptr_t{0xFFFFFFFFu} << 32) | 1u);
  registry_remove(r, top);
  handle_slot *wrapped = registry_append(r, fake_record(9));
  EXPECT_EQ(value_of(wrapped), (uintptr_t{1} << 32) | 1u) << "generation 0 is never used";
  remove_all(r);
  registry_destroy(r);
}
#endif

// A slot that comes back for another handle: the closed value names the
// same slot, and is refused there.
TYPED_TEST(Table, AStaleValueOfAReusedSlotIsNotFound) {
  auto *r = registry_create<TypeParam>();
  handle_slot *a = registry_append(r, fake_record(1));
  uintptr_t stale = value_of(a);
  registry_remove(r, a);
  // 4-byte values reach the slot again once the counter comes round to it:
  // moved there, one generation on.
  if constexpr (std::is_same<TypeParam, narrow_values>::value)
    registry_set_next_value(r, stale + 0x10000);
  handle_slot *b = registry_append(r, fake_record(2));
  ASSERT_EQ(b, a) << "the same slot";
  EXPECT_NE(value_of(b), stale);
  EXPECT_EQ(registry_slot(r, stale), b);
  EXPECT_EQ(registry_find(r, stale), nullptr);
  EXPECT_EQ(registry_find(r, value_of(b)), b);
  EXPECT_EQ(registry_record(r, registry_find(r, value_of(b))), fake_record(2));
  registry_remove(r, b);
  registry_destroy(r);
}

TYPED_TEST(Table, AgreesWithAReferenceSetThroughChurn) {
  heap_hooks::scope heap;
  auto *r = registry_create<TypeParam>();
  std::vector<handle_slot *> live;
  std::set<uintptr_t> handed_out, removed;
  std::mt19937 rng(11);
  for (int step = 0; step < 20000; step++) {
    if (live.empty() || rng() % 3 != 0) {
      live.push_back(registry_append(r, fake_record(step + 1)));
      EXPECT_TRUE(handed_out.insert(live.back()->value).second) << "handed out twice";
    } else {
      size_t i = rng() % live.size();
      removed.insert(live[i]->value);
      registry_remove(r, live[i]);
      live[i] = live.back();
      live.pop_back();
    }
  }
  ASSERT_EQ(registry_count(r), static_cast<int64_t>(live.size()));
  for (handle_slot *n : live) EXPECT_EQ(registry_find(r, n->value), n);
  for (uintptr_t v : removed) EXPECT_EQ(registry_find(r, v), nullptr);
  remove_all(r);
  registry_destroy(r);
  EXPECT_EQ(heap.live(), 0);
}

TYPED_TEST(Table, FailedSegmentLeavesTheRegistryUnchanged) {
  heap_hooks::scope heap;
  // The registry, then its first segment.
  for (int64_t fail_at : {1, 2}) {
    heap.fail_at(fail_at);
    EXPECT_EQ(registry_create<TypeParam>(), nullptr) << fail_at;
    EXPECT_EQ(heap.live(), 0) << fail_at;
  }
  heap.fail_at(0);
  auto *r = registry_create<TypeParam>();
  ASSERT_NE(r, nullptr);
  std::vector<handle_slot *> nodes;
  for (int i = 0; i < 64; i++) nodes.push_back(registry_append(r, fake_record(i + 1)));
  // The 65th slot is the second segment's first.
  heap.fail_at(1);
  EXPECT_EQ(registry_append(r, fake_record(65)), nullptr);
  expect_ring(r, nodes);
  nodes.push_back(registry_append(r, fake_record(65)));
  ASSERT_NE(nodes.back(), nullptr);
  EXPECT_EQ(value_of(nodes.back()) & ((uint64_t{1} << TypeParam::kSlotBits) - 1), 64u);
  expect_ring(r, nodes);
  // Segments of 64, 64, 128, 256 slots: the slot numbers a value names map
  // onto them without gaps.
  for (int i = 65; i < 600; i++) nodes.push_back(registry_append(r, fake_record(i + 1)));
  for (handle_slot *n : nodes) {
    EXPECT_EQ(registry_slot(r, n->value), n);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(n) % 64, 0u);
  }
  remove_all(r);
  registry_destroy(r);
  EXPECT_EQ(heap.live(), 0);
}

// ---- the record a compile builds -------------------------------------------------

TEST(Record, CompileSetsTheFields) {
  struct row {
    const char *pattern;
    bool two_words;
    int32_t flags;
    int32_t options;
    int32_t want_options;
    int32_t want_flags;
    int32_t want_slots;
    int32_t want_names;
    bool want_extra;
  };
  const row rows[] = {
      {"", false, 0, 0, 0, 0, 1, 0, false},
      {"(?<n>a)(b)", false, 0, 0, 0, 0, 3, 1, true},
      // Study finds a first character to record for "abc".
      {"abc", false, 0, 0, 0, 0, 1, 0, true},
      {"abc", false, 0, 0x20000000, 0, 2, 1, 0, false},
      {"abc", false, 0, 0x40000000, 0, 4, 1, 0, true},
      {"abc", false, 0, 0x10000001, PCRE_CASELESS, 1, 1, 0, true},
      // Bit 31 alone sets none of the three flags. (The shift copies it into
      // the bits above them too, which nothing reads: what a caller sees of
      // bits 28-31 is Compile.TheOneWordFormsTopBitsAreTheFlags.)
      {"abc", false, 0, int32_t(0x80000000u), 0, 0, 1, 0, true},
      {"abc", true, ZORVAT_NO_STUDY, 0, 0, 2, 1, 0, false},
      {"\\w", true, 0, PCRE_UCP | PCRE_UTF8, PCRE_UCP | PCRE_UTF8, 0, 1, 0, true},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.pattern);
    lv::string pattern(r.pattern);
    lv::cluster error;
    zorvat_handle h = 0;
    if (r.two_words)
      zorvat_create2(&h, pattern, r.flags, r.options, error.get());
    else
      zorvat_create(&h, pattern, r.options, error.get());
    ASSERT_TRUE(error.clean()) << error.source();
    const pattern_record *rec = &fixture::record_of(h);
    EXPECT_EQ(rec->pattern.compile_options, r.want_options);
    constexpr int32_t kLibraryFlags =
        ZORVAT_KEEP_SUBJECT | ZORVAT_NO_STUDY | ZORVAT_NOMATCH_WARNING;
    EXPECT_EQ(rec->pattern.compile_flags & kLibraryFlags, r.want_flags);
    if ((uint32_t(r.options) & 0x80000000u) == 0) {
      EXPECT_EQ(rec->pattern.compile_flags, r.want_flags);
    }
    EXPECT_EQ(rec->pattern.capture_slots, r.want_slots);
    EXPECT_EQ(rec->last.ovector_slots(), r.want_slots);
    EXPECT_EQ(rec->pattern.name_count, r.want_names);
    EXPECT_EQ(rec->pattern.extra != nullptr, r.want_extra);
    EXPECT_EQ(rec->last.matched(), 0);
    EXPECT_EQ(rec->last.subject_kept(), 0);
    EXPECT_EQ(rec->last.subject_copy(), nullptr);
    EXPECT_EQ(rec->scratch.workspace, nullptr);
    EXPECT_EQ(rec->last.exec_options(), 0);
    EXPECT_EQ(rec->last.exec_flags(), 0);
    zorvat_close(h, error.get());
  }
}

// ---- the blocks beside 8-byte-value slots ---------------------------------------------

#if UINTPTR_MAX > 0xFFFFFFFFu
TEST(Blocks, LargeSegmentsStartOnAHugePageWhereThereAreAnyAndEverySlotOnALine) {
  heap_hooks::scope heap;
  auto *r = registry_create<wide_values>();
  std::vector<handle_slot *> nodes;
  // Slots 4096 to 8191 are segment 7: 2.25 MiB with their blocks; segment 6
  // holds 2,048 slots, 1.1 MiB.
  for (uintptr_t i = 0; i < 4097; i++) nodes.push_back(registry_append(r, fake_record(i + 1)));
  for (handle_slot *n : nodes) ASSERT_EQ(reinterpret_cast<uintptr_t>(n) % 64, 0u);
  size_t huge = platform_huge_page_bytes();
  EXPECT_EQ(reinterpret_cast<uintptr_t>(r->segments[7].load()) % (huge != 0 ? huge : 64), 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(nodes[4097 - 1]),
            reinterpret_cast<uintptr_t>(r->segments[7].load()));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(nodes[1]) - reinterpret_cast<uintptr_t>(nodes[0]),
            kSlotStride<wide_values>);
  EXPECT_EQ(slot_block<wide_values>(nodes[0]), static_cast<void *>(nodes[0] + 1));
  EXPECT_EQ(slot_block<narrow_values>(nodes[0]), nullptr);
  remove_all(r);
  registry_destroy(r);
  EXPECT_EQ(heap.live(), 0);
}

namespace {

bool in_slot_block(zorvat_handle h, const void *p) {
  auto *block = static_cast<const unsigned char *>(
      slot_block<native_values>(registry_slot(live_registry(), h)));
  auto *at = static_cast<const unsigned char *>(p);
  return at >= block && at < block + kRecordBlockBytes;
}

std::vector<int32_t> starts_of(zorvat_handle h, const std::string &subject) {
  fixture::offsets_call c;
  fixture::exec(c, h, subject);
  EXPECT_TRUE(c.error.clean()) << c.error.source();
  return c.starts.values();
}

}  // namespace

// What fits goes into the block beside the slot, what does not stays on the
// heap, and either way the handle matches as the compile's record would and
// its close gives back everything it took.
TEST(Blocks, TheRecordAndWhatFitsArePlacedBesideTheSlot) {
  std::string long_literal(400, 'x');
  // Six groups: short code, but with the study data no room for an ovector
  // of seven slots.
  std::string many_groups;
  for (int i = 0; i < 6; i++) many_groups += "(y)?";
  struct row {
    std::string pattern;
    int32_t flags;
    std::string subject;
    std::vector<int32_t> starts;
    bool code, extra, ovector;  // placed
  };
  const row rows[] = {
      {"(\\d+)-(\\d+)", 0, "id 12-345", {3, 3, 6}, true, true, true},
      {"(?<year>\\d{4})-(?<month>\\d\\d)", 0, "on 2026-12", {3, 3, 8}, true, true, true},
      {"abc", ZORVAT_NO_STUDY, "xabc", {1}, true, false, true},
      {long_literal, 0, "a" + long_literal, {1}, false, true, true},
      {many_groups + "z", 0, "yyyyyyz", {0, 0, 1, 2, 3, 4, 5}, true, true, false},
  };
  slot_table::warm_up(16);  // the table's segments are kept until unload
  for (const row &r : rows) {
    SCOPED_TRACE(r.pattern.substr(0, 40));
    heap_hooks::scope heap;
    {
      fixture::pattern p(r.pattern, r.flags);
      const pattern_record &rec = fixture::record_of(p);
      ASSERT_NE(rec.origin, nullptr) << "the record is the compile's, not a copy";
      EXPECT_TRUE(in_slot_block(p, &rec));
      EXPECT_EQ(in_slot_block(p, rec.pattern.code), r.code);
      EXPECT_EQ(rec.origin->pattern.code != nullptr, r.code) << "the copy or the original";
      EXPECT_EQ(rec.pattern.extra != nullptr && in_slot_block(p, rec.pattern.extra), r.extra);
      if (rec.pattern.extra != nullptr) {
        EXPECT_EQ(rec.scratch.run_extra.study_data, rec.pattern.extra->study_data);
        EXPECT_EQ(in_slot_block(p, rec.pattern.extra->study_data), r.extra);
      }
      EXPECT_EQ(in_slot_block(p, rec.last.ovector()), r.ovector);
      EXPECT_EQ(rec.last.placed_ovector() != nullptr, r.ovector);
      int captures = -1;
      EXPECT_EQ(
          pcre_fullinfo(rec.pattern.code, rec.pattern.extra, PCRE_INFO_CAPTURECOUNT, &captures), 0);
      EXPECT_EQ(captures + 1, rec.pattern.capture_slots);
      const unsigned char *table = nullptr;
      pcre_fullinfo(rec.pattern.code, nullptr, PCRE_INFO_NAMETABLE, &table);
      EXPECT_EQ(rec.pattern.name_table, table) << "the name table of the code the record runs";
      EXPECT_EQ(starts_of(p, r.subject), r.starts);
      fixture::offsets_call d;
      fixture::dfa(d, p, r.subject, 0, 1000);
      EXPECT_TRUE(d.error.clean()) << d.error.source();
      EXPECT_EQ(starts_of(p, r.subject), r.starts) << "after the DFA matcher's ovector";
    }
    EXPECT_EQ(heap.live(), 0);
  }
}

// The placed ovector moves between the latest match and the all-matches
// loop's spare; wherever it is, nothing hands it to the heap, and a buffer
// that replaces it is the heap's.
TEST(Blocks, ThePlacedOvectorIsNeverTheHeaps) {
  slot_table::warm_up(16);
  heap_hooks::scope heap;
  {
    fixture::pattern p("(a)(b)?");
    const pattern_record &rec = fixture::record_of(p);
    const int32_t *placed = rec.last.placed_ovector();
    ASSERT_NE(placed, nullptr);
    for (int round = 0; round < 3; round++) {
      SCOPED_TRACE(round);
      lv::string subject("aab a");
      lv::int32s_2d offsets;
      int32_t count = 0;
      lv::cluster error;
      zorvat_exec_all2(p, subject, 0, 0, 0, offsets, &count, error.get());
      EXPECT_EQ(count, 3);
      if (round == 0) {
        EXPECT_TRUE(rec.last.ovector() == placed || rec.scratch.spare_ovector == placed)
            << "the loop's two buffers: the placed one and the spare";
      }
      fixture::offsets_call d;
      fixture::dfa(d, p, "ab", 7);
      EXPECT_EQ(d.starts.values(), (std::vector<int32_t>{0, 0})) << "ab, then a";
      EXPECT_NE(rec.last.ovector(), placed);
      EXPECT_EQ(starts_of(p, "xab"), (std::vector<int32_t>{1, 1, 2}));
      EXPECT_EQ(rec.last.ovector_slots(), 3);
    }
  }
  EXPECT_EQ(heap.live(), 0);
}
#endif

// ---- the registry lock's time-out ---------------------------------------------------

// A change that stalls while it holds registry_lock: a thread that takes
// it and keeps it until let go.
class lock_holder {
 public:
  lock_holder() {
    thread_ = std::thread([this] {
      bool held = library_hold_registry_lock(true);
      std::unique_lock<std::mutex> lock(m_);
      holding_ = true;
      cv_.notify_all();
      cv_.wait(lock, [this] { return let_go_; });
      if (held) library_hold_registry_lock(false);
    });
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [this] { return holding_; });
  }
  void let_go() {
    {
      std::lock_guard<std::mutex> lock(m_);
      let_go_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  ~lock_holder() {
    if (thread_.joinable()) let_go();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool holding_ = false, let_go_ = false;
  std::thread thread_;
};

TEST(RegistryLock, TimeOutIsAClearErrorAndTouchesNothing) {
  lv::string pattern("a");
  lv::cluster error;
  zorvat_handle existing = 0;
  zorvat_create(&existing, pattern, 0, error.get());
  ASSERT_TRUE(error.clean());

  lock_holder holder;
  library_set_lock_timeout(50);
  lv::cluster closing;
  zorvat_close(existing, closing.get());
  EXPECT_EQ(closing.status(), 1);
  EXPECT_EQ(closing.code(), 42);
  EXPECT_EQ(closing.source(), "zorvat_close: registry lock timed out");
  lv::cluster creating;
  zorvat_handle h = 0;
  zorvat_create2(&h, pattern, ZORVAT_NO_STUDY, 0, creating.get());
  EXPECT_EQ(creating.code(), 42);
  EXPECT_EQ(creating.source(), "zorvat_create2: registry lock timed out");
  EXPECT_EQ(h, 0u);
  // Calls take no lock: the check goes on while a change is stalled.
  lv::cluster checking;
  EXPECT_TRUE(record_lease(existing, "zorvat_exec", checking.get()));
  EXPECT_TRUE(checking.clean()) << checking.source();
  holder.let_go();
  library_set_lock_timeout(kRegistryLockTimeoutMs);

  // The timed-out close did not release: the handle is still live.
  lv::cluster after;
  EXPECT_TRUE(record_lease(existing, "zorvat_exec", after.get()));
  zorvat_close(existing, after.get());
  EXPECT_TRUE(after.clean()) << after.source();
}

// The other side of the time-out: a change that finds the lock held waits,
// and goes through once the holder lets go within the time-out.
TEST(RegistryLock, AWaitThatEndsWithinTheTimeOutGoesThrough) {
  lv::string pattern("a");
  lv::cluster error;
  zorvat_handle existing = 0;
  zorvat_create(&existing, pattern, 0, error.get());
  ASSERT_TRUE(error.clean());

  lock_holder holder;
  library_set_lock_timeout(60000);
  std::atomic<bool> released{false}, closed_after_release{false};
  lv::cluster closing;
  std::thread closer([&] {
    zorvat_close(existing, closing.get());
    closed_after_release = released.load();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the close is waiting by now
  released = true;
  holder.let_go();
  closer.join();
  library_set_lock_timeout(kRegistryLockTimeoutMs);
  EXPECT_TRUE(closing.clean()) << closing.source();
  EXPECT_TRUE(closed_after_release) << "the close went through while the lock was held";
  lv::cluster checking;
  EXPECT_FALSE(record_lease(existing, "zorvat_exec", checking.get())) << "closed";
  EXPECT_EQ(checking.code(), -65317);
}

// A change waits for the lock's holder; one that never lets go makes the
// change time out, touching nothing, while calls go on.
TEST(RegistryLock, ChangesWaitForTheLocksHolder) {
  lv::string pattern("a");
  lv::cluster error;
  zorvat_handle existing = 0;
  zorvat_create(&existing, pattern, 0, error.get());
  ASSERT_TRUE(error.clean());

  ASSERT_TRUE(library_hold_registry_lock(true));
  library_set_lock_timeout(50);
  {
    heap_hooks::scope heap;
    std::thread changer([&] {
      lv::cluster creating;
      zorvat_handle h = 0;
      zorvat_create2(&h, pattern, ZORVAT_NO_STUDY, 0, creating.get());
      EXPECT_EQ(creating.code(), 42);
      EXPECT_EQ(creating.source(), "zorvat_create2: registry lock timed out");
      EXPECT_EQ(h, 0u);
      lv::cluster closing;
      zorvat_close(existing, closing.get());
      EXPECT_EQ(closing.source(), "zorvat_close: registry lock timed out");
      // Checks take no lock: they go on.
      lv::cluster checking;
      EXPECT_TRUE(record_lease(existing, "zorvat_exec", checking.get()));
    });
    changer.join();
    EXPECT_EQ(heap.live(), 0) << "the timed-out create gave back what it took";
  }
  library_set_lock_timeout(kRegistryLockTimeoutMs);

  // A change that waits goes through once the lock is let go.
  std::atomic<bool> created{false};
  zorvat_handle later = 0;
  std::thread changer([&] {
    lv::cluster creating;
    zorvat_create(&later, pattern, 0, creating.get());
    EXPECT_TRUE(creating.clean()) << creating.source();
    created = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(created) << "the change did not wait for the lock's holder";
  library_hold_registry_lock(false);
  changer.join();
  EXPECT_TRUE(created);

  lv::cluster after;
  zorvat_close(existing, after.get());
  zorvat_close(later, after.get());
  EXPECT_TRUE(after.clean()) << after.source();
}

}  // namespace

// ---- the handle's turn ---------------------------------------------------------------

namespace {

// A callout that holds the first match inside the library until let go.
struct held_match {
  std::mutex m;
  std::condition_variable cv;
  bool inside = false, let_go = false;
};
held_match *g_held = nullptr;
int holding_callout(pcre_callout_block *) {
  std::unique_lock<std::mutex> lock(g_held->m);
  if (g_held->inside) return 0;  // later calls run through
  g_held->inside = true;
  g_held->cv.notify_all();
  g_held->cv.wait(lock, [] { return g_held->let_go; });
  return 0;
}

}  // namespace

// A stale value of a slot that another handle has taken since is refused
// by every call and by the close, and reaches nothing of the new handle.
TEST(Turns, AStaleValueOfAReusedSlotIsRefused) {
  lv::string pattern("(\\d+)"), subject("ab 12");
  lv::cluster error;
  zorvat_handle closed = 0;
  zorvat_create(&closed, pattern, 0, error.get());
  zorvat_close(closed, error.get());
  // 8-byte values: slots come back first in first out, so creates (kept
  // open) reach the closed one's slot once those given back before it are
  // taken. 4-byte values come back to a slot only after the counter's walk.
  std::vector<zorvat_handle> before;
  zorvat_handle reused = 0;
  for (;;) {
    zorvat_create(&reused, pattern, 0, error.get());
    ASSERT_TRUE(error.clean()) << error.source();
    if (sizeof(uintptr_t) == 4 ||
        registry_slot(live_registry(), closed) == registry_slot(live_registry(), reused))
      break;
    before.push_back(reused);
    ASSERT_LT(before.size(), 1u << 20);
  }
  for (zorvat_handle h : before) zorvat_close(h, error.get());
  lv::cluster checking;
  EXPECT_FALSE(record_lease(closed, "zorvat_exec", checking.get()));
  EXPECT_EQ(checking.code(), -65317);
  lv::int32s starts, ends;
  lv::cluster calling;
  zorvat_exec(closed, subject, 0, 0, starts, ends, calling.get());
  EXPECT_EQ(calling.code(), -65317);
  lv::cluster closing;
  zorvat_close(closed, closing.get());
  EXPECT_EQ(closing.code(), -65317);
  lv::cluster live;
  zorvat_exec(reused, subject, 0, 0, starts, ends, live.get());
  EXPECT_TRUE(live.clean()) << live.source();
  EXPECT_EQ(starts.values(), (std::vector<int32_t>{3, 3}));
  zorvat_close(reused, live.get());
  EXPECT_TRUE(live.clean());
}

// Calls wait for the turn that a match holds while the handle is closed:
// the close ends the handle at once, then waits for the match inside; a
// waiting call either ran before the close had its turn, on the record as
// it was, or is refused; the record is freed once, after all of them.
TEST(Turns, ACloseMeetsWaitingCalls) {
  for (int round = 0; round < 20; round++) {
    SCOPED_TRACE(round);
    held_match held;
    g_held = &held;
    auto saved = pcre_callout;
    pcre_callout = holding_callout;
    heap_hooks::scope heap;
    lv::string pattern("(\\d+)(?C1)-(\\d+)");
    lv::cluster error;
    zorvat_handle handle = 0;
    zorvat_create2(&handle, pattern, ZORVAT_KEEP_SUBJECT, 0, error.get());
    ASSERT_TRUE(error.clean());
    constexpr int kCalls = 6;
    std::vector<std::vector<int32_t>> starts_seen(kCalls);
    std::vector<int32_t> codes(kCalls, 1);
    auto call = [&](int t) {
      lv::string s(std::string(size_t(t), ' ') + "12-345");
      lv::int32s starts, ends;
      lv::cluster e;
      zorvat_exec(handle, s, 0, 0, starts, ends, e.get());
      codes[size_t(t)] = e.code();
      starts_seen[size_t(t)] = starts.values();
    };
    std::thread first(call, 0);
    {
      std::unique_lock<std::mutex> lock(held.m);
      held.cv.wait(lock, [&] { return held.inside; });
    }
    std::vector<std::thread> waiting;
    for (int t = 1; t < kCalls; t++) waiting.emplace_back(call, t);
    std::atomic<bool> closed{false};
    lv::cluster closing;
    std::thread closer([&] {
      zorvat_close(handle, closing.get());
      closed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(round % 4));
    EXPECT_FALSE(closed) << "the close did not wait for the match inside";
    EXPECT_GT(heap.live(), 0);
    {
      std::lock_guard<std::mutex> lock(held.m);
      held.let_go = true;
    }
    held.cv.notify_all();
    first.join();
    for (std::thread &t : waiting) t.join();
    closer.join();
    pcre_callout = saved;
    g_held = nullptr;
    EXPECT_TRUE(closing.clean()) << closing.source();
    EXPECT_EQ(codes[0], 0);
    for (int t = 0; t < kCalls; t++) {
      if (codes[size_t(t)] == 0)
        EXPECT_EQ(starts_seen[size_t(t)], (std::vector<int32_t>{t, t, t + 3})) << t;
      else
        EXPECT_EQ(codes[size_t(t)], -65317) << t;
    }
    EXPECT_EQ(heap.live(), 0);
    lv::int32s starts, ends;
    lv::string s("12-345");
    lv::cluster after;
    zorvat_exec(handle, s, 0, 0, starts, ends, after.get());
    EXPECT_EQ(after.code(), -65317);
  }
}
