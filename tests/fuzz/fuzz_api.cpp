// libFuzzer target over the exported functions: random patterns, option and
// flag words, subjects (UTF-8 or not), start offsets, capture indexes,
// ovector and workspace counts, names and replacement strings, in random
// call sequences on a few handles, made-up handle values among them; some
// handles owned by a node whose callbacks come at random points.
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

#include "lvrt_standin.h"
#include "zorvat.h"

namespace {

template <typename Handle>
Handle make(int32_t element_size, const void *data, int32_t count) {
  return static_cast<Handle>(standin_new_handle(element_size, data, count));
}

struct lv_values {
  StringHandle pattern, subject, name, substring, source, s_before, s_match, s_after;
  StringHandle replacement, result;
  Int32ArrayHandle starts, ends;
  Int32Array2DHandle offsets;
  ByteArrayHandle before, capture, after;
  lv_values(const std::string &p, const std::string &s, const std::string &n,
            const std::string &r) {
    pattern = make<StringHandle>(1, p.data(), int32_t(p.size()));
    subject = make<StringHandle>(1, s.data(), int32_t(s.size()));
    name = make<StringHandle>(1, n.data(), int32_t(n.size()));
    substring = make<StringHandle>(1, nullptr, 0);
    source = make<StringHandle>(1, nullptr, 0);
    s_before = make<StringHandle>(1, nullptr, 0);
    s_match = make<StringHandle>(1, nullptr, 0);
    s_after = make<StringHandle>(1, nullptr, 0);
    starts = make<Int32ArrayHandle>(4, nullptr, 0);
    ends = make<Int32ArrayHandle>(4, nullptr, 0);
    before = make<ByteArrayHandle>(1, nullptr, 0);
    capture = make<ByteArrayHandle>(1, nullptr, 0);
    after = make<ByteArrayHandle>(1, nullptr, 0);
    replacement = make<StringHandle>(1, r.data(), int32_t(r.size()));
    result = make<StringHandle>(1, nullptr, 0);
    offsets = static_cast<Int32Array2DHandle>(standin_new_handle_2d(4, nullptr, 0, 0));
  }
  ~lv_values() {
    for (void *h : {(void *)pattern, (void *)subject, (void *)name, (void *)substring,
                    (void *)source, (void *)s_before, (void *)s_match, (void *)s_after,
                    (void *)starts, (void *)ends, (void *)before, (void *)capture, (void *)after,
                    (void *)replacement, (void *)result, (void *)offsets})
      standin_free_handle(h);
  }
};

std::string take_until_zero(const uint8_t *&data, size_t &size) {
  const void *zero = std::memchr(data, 0, size);
  size_t n = zero ? static_cast<const uint8_t *>(zero) - data : size;
  std::string out(reinterpret_cast<const char *>(data), n);
  size_t used = zero ? n + 1 : n;
  data += used;
  size -= used;
  return out;
}

// Small numbers mostly, with the edges now and then.
int32_t count_value(FuzzedDataProvider &f) {
  switch (f.ConsumeIntegralInRange<int>(0, 7)) {
    case 0: return 0;
    case 1: return -1;
    case 2: return f.ConsumeIntegralInRange<int32_t>(INT32_MIN, 4096);
    case 3: return 357913942;  // a slot count whose bytes pass 32 bits
    default: return f.ConsumeIntegralInRange<int32_t>(1, 64);
  }
}

int32_t offset_value(FuzzedDataProvider &f, int32_t length) {
  if (f.ConsumeBool()) return f.ConsumeIntegralInRange<int32_t>(-2, length + 2);
  return f.ConsumeIntegral<int32_t>();
}

void run_calls(const uint8_t *data, size_t size) {
  std::string pattern = take_until_zero(data, size);
  std::string subject = take_until_zero(data, size);
  if (pattern.size() > 256 || subject.size() > 1024) return;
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
  int32_t compile_options = f.ConsumeIntegral<int32_t>();
  int32_t flags = f.ConsumeIntegralInRange<int32_t>(0, 7);
  for (int i = 0; i < 3; i++) {
    error = ErrorCluster{0, 0, v.source};
    switch (f.ConsumeIntegralInRange<int>(0, 2)) {
      case 0: zorvat_create2(&handles[i], v.pattern, flags, compile_options, &error); break;
      case 1: zorvat_create(&handles[i], v.pattern, compile_options, &error); break;
      default:
        zorvat_create_owned(&handles[i], v.pattern, flags, compile_options, &node, &error);
        break;
    }
    if (error.status != 0) handles[i] = 0;
  }

  int steps = f.ConsumeIntegralInRange<int>(0, 24);
  for (int step = 0; step < steps && f.remaining_bytes() > 0; step++) {
    zorvat_handle h;
    switch (f.ConsumeIntegralInRange<int>(0, 4)) {
      case 0: h = f.ConsumeIntegral<uintptr_t>(); break;  // made up
      case 1: h = handles[0] + f.ConsumeIntegralInRange<int>(-64, 64); break;
      default: h = handles[f.ConsumeIntegralInRange<int>(0, 2)]; break;
    }
    error = ErrorCluster{static_cast<uint8_t>(f.ConsumeIntegralInRange<int>(0, 8) == 0 ? 1 : 0),
                         f.ConsumeBool() ? 65303 : 0, v.source};
    int32_t offset = offset_value(f, int32_t(subject.size()));
    int32_t word = f.ConsumeIntegral<int32_t>();
    int32_t options = f.ConsumeIntegral<int32_t>() & 0x0FFFFFFF;
    int32_t index = f.ConsumeIntegralInRange<int32_t>(-2, 30);
    int32_t slots = count_value(f);
    int32_t workspace = count_value(f);
    // LabVIEW may pass empty outputs as null handles.
    bool null_outputs = f.ConsumeIntegralInRange<int>(0, 15) == 0;
    struct {
      Int32ArrayHandle starts, ends;
      StringHandle substring, s_before, s_match, s_after;
      ByteArrayHandle before, capture, after;
      Int32Array2DHandle offsets;
      StringHandle result;
    } o = {v.starts, v.ends,    v.substring, v.s_before, v.s_match, v.s_after,
           v.before, v.capture, v.after,     v.offsets,  v.result};
    int32_t count = 0;
    int32_t max_count = f.ConsumeIntegralInRange<int32_t>(-1, 4);
    if (null_outputs) o = {};
    StringHandle subject_arg = f.ConsumeIntegralInRange<int>(0, 15) == 0 ? nullptr : v.subject;
    switch (f.ConsumeIntegralInRange<int>(0, 26)) {
      case 0: zorvat_exec(h, subject_arg, offset, word, o.starts, o.ends, &error); break;
      case 1: zorvat_exec2(h, subject_arg, offset, word, options, o.starts, o.ends, &error); break;
      case 2:
        zorvat_dfa_exec(h, subject_arg, offset, word, slots, workspace, o.starts, o.ends, &error);
        break;
      case 3:
        zorvat_dfa_exec2(h, subject_arg, offset, word, options, slots, workspace, o.starts, o.ends,
                         &error);
        break;
      case 4:
        zorvat_exec_substring(h, subject_arg, offset, word, index, o.substring, &error);
        break;
      case 5:
        zorvat_exec_substring2(h, subject_arg, offset, word, options, index, o.substring, &error);
        break;
      case 6:
        zorvat_dfa_exec_substring2(h, subject_arg, offset, word, options, index, slots, workspace,
                                   o.substring, &error);
        break;
      case 7:
        zorvat_exec_substring_ba(h, subject_arg, offset, word, index, o.before, o.capture, o.after,
                                 &error);
        break;
      case 8:
        zorvat_dfa_exec_substring_ba2(h, subject_arg, offset, word, options, index, slots,
                                      workspace, o.before, o.capture, o.after, &error);
        break;
      case 9: zorvat_get_substring_by_index(h, index, o.substring, &error); break;
      case 10:
        zorvat_get_substring_by_index_ba(h, index, o.before, o.capture, o.after, &error);
        break;
      case 11: zorvat_get_substring_from_subject(h, subject_arg, index, o.substring, &error); break;
      case 12: {
        int32_t found = 0;
        zorvat_get_named_substring_index(h, v.name, &found, &error);
        break;
      }
      case 13: zorvat_get_named_substring(h, v.name, o.substring, &error); break;
      case 14:
        zorvat_get_named_substring_ba(h, v.name, o.before, o.capture, o.after, &error);
        break;
      case 15: {
        uint8_t not_empty = f.ConsumeIntegral<uint8_t>();
        int32_t start = 0, end = 0;
        zorvat_regex_string(v.subject, v.pattern, &not_empty, o.s_before, o.s_match, o.s_after,
                            offset, index, &start, &end, &error);
        break;
      }
      case 16: zorvat_close(h, &error); break;
      case 17:
        zorvat_dfa_exec_substring(h, subject_arg, offset, word, index, slots, workspace,
                                  o.substring, &error);
        break;
      case 18:
        zorvat_exec_substring_ba2(h, subject_arg, offset, word, options, index, o.before, o.capture,
                                  o.after, &error);
        break;
      case 19:
        zorvat_dfa_exec_substring_ba(h, subject_arg, offset, word, index, slots, workspace,
                                     o.before, o.capture, o.after, &error);
        break;
      case 21: zorvat_exec_all(h, subject_arg, offset, word, o.offsets, &count, &error); break;
      case 22:
        zorvat_exec_all2(h, subject_arg, offset, word, options, o.offsets, &count, &error);
        break;
      case 23:
        zorvat_replace(h, subject_arg, offset, word, v.replacement, max_count, o.result, &count,
                       &error);
        break;
      case 24:
        zorvat_replace2(h, subject_arg, offset, word, options, v.replacement, max_count, o.result,
                        &count, &error);
        break;
      case 25: {
        // Owned by the node, so its callbacks free it; no slot of its own.
        zorvat_handle owned = 0;
        zorvat_create_owned(&owned, v.pattern, word, options, &node, &error);
        break;
      }
      case 26:
        switch (f.ConsumeIntegralInRange<int>(0, 2)) {
          case 0: zorvat_node_reserve(&node); break;
          case 1: zorvat_node_unreserve(&node); break;
          default: zorvat_node_abort(&node); break;
        }
        break;
      default: zorvat_get_named_substring_by_index(h, index, o.substring, &error); break;
    }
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
