// libFuzzer target over the exported functions: random patterns, option and
// flag words, subjects (UTF-8 or not), start offsets, capture indexes,
// ovector and workspace counts, names and replacement strings, in random
// call sequences on a few handles, made-up handle values among them; some
// handles owned by a node whose callbacks come at random points. The calls
// are the rows of tests/support/entry_points.h.
//
// Input: PATTERN \0 SUBJECT \0 CONTROL, where CONTROL drives the calls.
// About half the inputs (chosen by a hash of the input, so that a crash
// reproduces) run on a thread with a 256 KiB stack, as LabVIEW's threads
// may have, where the compiler and both matchers must stop short of the
// stack's end.
#include <fuzzer/FuzzedDataProvider.h>
#include <pthread.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "entry_points.h"
#include "lv.h"

namespace {

// The LabVIEW values one input works with.
struct lv_values {
  lv::string pattern, subject, name, replacement;
  lv::string substring, source, s_before, s_match, s_after, result;
  lv::int32s starts, ends;
  lv::int32s_2d offsets;
  lv::bytes before, capture, after;
  // Arrays of strings that bring strings and null ones, as a diagram's
  // shift register would.
  lv::strings_2d strings{1, 2, {"old", nullptr}};
  lv::strings fields{{nullptr, "x"}};
  lv_values(const std::string &p, const std::string &s, const std::string &n, const std::string &r)
      : pattern(p), subject(s), name(n), replacement(r) {}
};

// The rows of the table a step may call: all but the compiles, which make
// the input's three handles first.
std::vector<const entry::entry_point *> step_rows() {
  std::vector<const entry::entry_point *> rows;
  // A create among the steps would leave its handle open, but for an owned
  // one: the node's callbacks close it.
  for (const entry::entry_point &ep : entry::kEntryPoints)
    if (ep.what != entry::kind::create || std::strcmp(ep.name, "zorvat_create_owned") == 0)
      rows.push_back(&ep);
  return rows;
}

std::string take_until_zero(const uint8_t *&data, size_t &size) {
  const void *zero = std::memchr(data, 0, size);
  size_t n = zero ? static_cast<const uint8_t *>(zero) - data : size;
  std::string out(reinterpret_cast<const char *>(data), n);
  size_t used = zero ? n + 1 : n;
  data += used;
  size -= used;
  return out;
}

// Small numbers mostly, with the edges now and then. The edge past 32 bits
// is the least count of elements of `element_bytes` whose bytes pass 32
// bits: a smaller huge count would be a buffer of gigabytes, allocated and
// cleared as the caller asked, which under the sanitizers takes longer than
// the run allows an input.
int32_t count_value(FuzzedDataProvider &f, uint32_t element_bytes) {
  switch (f.ConsumeIntegralInRange<int>(0, 7)) {
    case 0: return 0;
    case 1: return -1;
    case 2: return f.ConsumeIntegralInRange<int32_t>(INT32_MIN, 4096);
    case 3: return static_cast<int32_t>((uint64_t{1} << 32) / element_bytes + 1);
    default: return f.ConsumeIntegralInRange<int32_t>(1, 64);
  }
}

// Long enough for the chains of groups that call each other (3,000 groups
// take 26 kB), and for subjects over which a DFA match whose work grows with
// the square of the subject would outlast the run's time-out per input were
// it not bounded (21 s over 16 kB).
constexpr size_t kLongestPattern = 32 * 1024;
constexpr size_t kLongestSubject = 16 * 1024;

int32_t offset_value(FuzzedDataProvider &f, int32_t length) {
  if (f.ConsumeBool()) return f.ConsumeIntegralInRange<int32_t>(-2, length + 2);
  return f.ConsumeIntegral<int32_t>();
}

void run_calls(const uint8_t *data, size_t size) {
  std::string pattern = take_until_zero(data, size);
  std::string subject = take_until_zero(data, size);
  if (pattern.size() > kLongestPattern || subject.size() > kLongestSubject) return;
  FuzzedDataProvider f(data, size);
  std::string name = f.ConsumeBool() ? "n" : f.ConsumeRandomLengthString(8);
  // Mostly the syntax's own pieces, so that valid replacements are common.
  std::string replacement;
  static const char *const kPieces[] = {"$", "$$", "$0", "$1", "${", "}", "${n}", "${1}", "x", "9"};
  for (int i = f.ConsumeIntegralInRange<int>(0, 6); i > 0; i--)
    replacement += f.ConsumeBool() ? kPieces[f.ConsumeIntegralInRange<int>(0, 9)]
                                   : f.ConsumeRandomLengthString(4);
  lv_values v(pattern, subject, name, replacement);
  ErrorCluster error{0, 0, v.source};

  zorvat_handle handles[3] = {0, 0, 0};
  void *node = nullptr;  // one node's instance data
  entry::inputs compile;
  compile.pattern = v.pattern;
  compile.options = f.ConsumeIntegral<int32_t>();
  compile.flags = f.ConsumeIntegralInRange<int32_t>(0, 7);
  for (zorvat_handle &h : handles) {
    error = ErrorCluster{0, 0, v.source};
    entry::outputs made;
    static const char *const kCreates[] = {"zorvat_create2", "zorvat_create",
                                           "zorvat_create_owned"};
    compile.node = &node;
    entry::named(kCreates[f.ConsumeIntegralInRange<int>(0, 2)]).call(compile, made, &error);
    h = error.status != 0 ? 0 : made.created;
  }

  static const std::vector<const entry::entry_point *> rows = step_rows();
  int steps = f.ConsumeIntegralInRange<int>(0, 24);
  for (int step = 0; step < steps && f.remaining_bytes() > 0; step++) {
    entry::inputs in;
    switch (f.ConsumeIntegralInRange<int>(0, 4)) {
      case 0: in.handle = f.ConsumeIntegral<uintptr_t>(); break;  // made up
      case 1: in.handle = handles[0] + f.ConsumeIntegralInRange<int>(-64, 64); break;
      default: in.handle = handles[f.ConsumeIntegralInRange<int>(0, 2)]; break;
    }
    error = ErrorCluster{static_cast<uint8_t>(f.ConsumeIntegralInRange<int>(0, 8) == 0 ? 1 : 0),
                         f.ConsumeBool() ? 65303 : 0, v.source};
    in.offset = offset_value(f, int32_t(subject.size()));
    in.flags = f.ConsumeIntegral<int32_t>();
    in.options = f.ConsumeIntegral<int32_t>() & 0x0FFFFFFF;
    in.index = f.ConsumeIntegralInRange<int32_t>(-2, 30);
    in.slots = count_value(f, 3 * sizeof(int32_t));
    in.workspace = count_value(f, sizeof(int32_t));
    in.max = f.ConsumeIntegralInRange<int32_t>(-1, 4);
    in.not_empty = f.ConsumeIntegral<uint8_t>();
    in.pattern = v.pattern;
    in.name = v.name;
    in.replacement = v.replacement;
    in.node = &node;
    // LabVIEW may pass empty outputs, and an empty subject, as null handles.
    entry::outputs out;
    if (f.ConsumeIntegralInRange<int>(0, 15) != 0) {
      out.starts = v.starts;
      out.ends = v.ends;
      out.substring = v.substring;
      out.s_before = v.s_before;
      out.s_match = v.s_match;
      out.s_after = v.s_after;
      out.before = v.before;
      out.capture = v.capture;
      out.after = v.after;
      out.offsets = v.offsets;
      out.result = v.result;
      out.strings = v.strings;
      out.fields = v.fields;
    }
    in.subject = f.ConsumeIntegralInRange<int>(0, 15) == 0 ? nullptr : v.subject.handle();
    rows[f.ConsumeIntegralInRange<size_t>(0, rows.size() - 1)]->call(in, out, &error);
  }
  for (zorvat_handle h : handles) {
    error = ErrorCluster{0, 0, v.source};
    zorvat_close(h, &error);
  }
  zorvat_node_unreserve(&node);
}

bool on_small_stack(const uint8_t *data, size_t size) {
  uint32_t hash = 2166136261u;  // FNV-1a
  for (size_t i = 0; i < size; i++) hash = (hash ^ data[i]) * 16777619u;
  return (hash & 1) != 0;
}

struct call_input {
  const uint8_t *data;
  size_t size;
};

constexpr size_t kSmallStackBytes = 256 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!on_small_stack(data, size)) {
    run_calls(data, size);
    return 0;
  }
  call_input input{data, size};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kSmallStackBytes);
  pthread_t thread;
  if (pthread_create(
          &thread, &attr,
          [](void *arg) -> void * {
            auto *in = static_cast<call_input *>(arg);
            run_calls(in->data, in->size);
            return nullptr;
          },
          &input) != 0)
    abort();
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  return 0;
}
