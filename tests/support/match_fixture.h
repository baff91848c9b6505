// Shared by the matching and retrieval tests: a compiled handle that closes
// itself, a backtracking or DFA match with its outputs, and the record behind
// a handle for tests linked with the library's objects.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "handles/lease.h"
#include "handles/record.h"
#include "lv.h"

namespace fixture {

class pattern {
 public:
  explicit pattern(const std::string &text, int32_t flags = 0, int32_t options = 0) {
    lv::string source(text);
    lv::cluster error;
    zorvat_create2(&handle_, source, flags, options, error.get());
    EXPECT_TRUE(error.clean()) << error.source();
  }
  ~pattern() {
    lv::cluster error;
    zorvat_close(handle_, error.get());
  }
  pattern(const pattern &) = delete;
  pattern &operator=(const pattern &) = delete;
  zorvat_handle handle() const { return handle_; }
  operator zorvat_handle() const { return handle_; }

 private:
  zorvat_handle handle_ = 0;
};

// A match's offsets and cluster, for the offsets entry points.
struct offsets_call {
  lv::int32s starts, ends;
  lv::cluster error;
};

inline void exec(offsets_call &c, zorvat_handle h, const std::string &subject, int32_t options = 0,
                 int32_t offset = 0) {
  lv::string s(subject);
  zorvat_exec(h, s, offset, options, c.starts, c.ends, c.error.get());
}

inline void dfa(offsets_call &c, zorvat_handle h, const std::string &subject, int32_t slots = 0,
                int32_t workspace = 0, int32_t options = 0) {
  lv::string s(subject);
  zorvat_dfa_exec(h, s, 0, options, slots, workspace, c.starts, c.ends, c.error.get());
}

// The record behind a live handle, found the way every call finds it. It
// stays valid until the handle is closed.
inline pattern_record &record_of(zorvat_handle handle) {
  lv::cluster error;
  record_lease lease(handle, "record_of", error.get());
  EXPECT_TRUE(lease) << error.source();
  static pattern_record none{};
  return lease ? *lease.get() : none;
}

// "abab...", `bytes` long: (a|b)*c runs the DFA matcher over it from every
// start position to the end, about 2.7 n^2 steps for n bytes, where the
// library's bound allows 10,000,000 plus 100 a byte.
inline std::string alternating(size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += "ab";
  return text;
}

}  // namespace fixture
