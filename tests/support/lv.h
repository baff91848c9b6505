// LabVIEW values for the tests, the fuzzer and the benchmarks: strings,
// arrays and error clusters made by the stand-in run-time, freed when they
// go out of scope. Only the stand-in and zorvat.h: no GoogleTest.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lvrt_standin.h"
#include "zorvat.h"

// What the stand-in's refused resizes answer (standin_fail_resize): a
// manager code the library must pass on where it reports one.
constexpr int32_t kManagerCode = 17;

namespace lv {

// Bare handles, for code that keeps and frees its own (standin_free_handle):
// the benchmarks' direct side, which resizes them as LabVIEW code would,
// and zorvat-try. `count` elements of `element_size` bytes from `data`.
template <typename Handle>
Handle new_handle(int32_t element_size, const void *data = nullptr, int32_t count = 0) {
  return static_cast<Handle>(standin_new_handle(element_size, data, count));
}

inline StringHandle new_string(const std::string &text) {
  return new_handle<StringHandle>(1, text.data(), static_cast<int32_t>(text.size()));
}

// An empty two-dimensional int32 array.
inline Int32Array2DHandle new_int32s_2d() {
  return static_cast<Int32Array2DHandle>(standin_new_handle_2d(sizeof(int32_t), nullptr, 0, 0));
}

template <typename Handle, typename Element>
class array {
 public:
  array() : handle_(make(nullptr, 0)) {}
  explicit array(const std::vector<Element> &values)
      : handle_(make(values.data(), static_cast<int32_t>(values.size()))) {}
  ~array() { standin_free_handle(handle_); }
  array(const array &) = delete;
  array &operator=(const array &) = delete;

  Handle handle() const { return handle_; }
  operator Handle() const { return handle_; }
  int32_t count() const { return (*handle_)->count; }
  std::vector<Element> values() const {
    const Element *data = reinterpret_cast<const Element *>(&(*handle_)->count + 1);
    return std::vector<Element>(data, data + count());
  }

 private:
  static Handle make(const Element *data, int32_t count) {
    return new_handle<Handle>(sizeof(Element), data, count);
  }
  Handle handle_;
};

class string : public array<StringHandle, uint8_t> {
 public:
  string() = default;
  explicit string(const std::string &text)
      : array(std::vector<uint8_t>(text.begin(), text.end())) {}
  std::string text() const {
    auto bytes = values();
    return std::string(bytes.begin(), bytes.end());
  }
};

using int32s = array<Int32ArrayHandle, int32_t>;

class bytes : public array<ByteArrayHandle, uint8_t> {
 public:
  bytes() = default;
  explicit bytes(const std::string &text) : array(std::vector<uint8_t>(text.begin(), text.end())) {}
  std::string text() const {
    auto v = values();
    return std::string(v.begin(), v.end());
  }
};

// A two-dimensional int32 array: rows, columns, the elements row by row.
class int32s_2d {
 public:
  int32s_2d(int32_t rows = 0, int32_t columns = 0, const std::vector<int32_t> &values = {})
      : handle_(static_cast<Int32Array2DHandle>(standin_new_handle_2d(
            sizeof(int32_t), values.empty() ? nullptr : values.data(), rows, columns))) {}
  ~int32s_2d() { standin_free_handle(handle_); }
  int32s_2d(const int32s_2d &) = delete;
  int32s_2d &operator=(const int32s_2d &) = delete;

  Int32Array2DHandle handle() const { return handle_; }
  operator Int32Array2DHandle() const { return handle_; }
  int32_t rows() const { return (*handle_)->dimensions[0]; }
  int32_t columns() const { return (*handle_)->dimensions[1]; }
  std::vector<int32_t> row(int32_t i) const {
    const int32_t *data = (*handle_)->elements + int64_t{i} * columns();
    return std::vector<int32_t>(data, data + columns());
  }
  // Every row, for comparisons.
  std::vector<std::vector<int32_t>> rows_values() const {
    std::vector<std::vector<int32_t>> all;
    for (int32_t i = 0; i < rows(); i++) all.push_back(row(i));
    return all;
  }

 private:
  Int32Array2DHandle handle_;
};

// An ErrorCluster with its own source string.
class cluster {
 public:
  cluster(uint8_t status = 0, int32_t code = 0, const std::string &source = "") : source_(source) {
    value_.status = status;
    value_.code = code;
    value_.source = source_.handle();
  }
  ErrorCluster *get() { return &value_; }
  uint8_t status() const { return value_.status; }
  int32_t code() const { return value_.code; }
  std::string source() const { return source_.text(); }
  bool clean() const { return value_.status == 0 && value_.code == 0; }
  // Status and code back to none, the source as it is: how a diagram reuses
  // a wire between calls.
  void clear() {
    value_.status = 0;
    value_.code = 0;
  }

 private:
  // The cluster first: its address is the object's, as a bare ErrorCluster's
  // would be, so that a benchmark's call passes it at no extra cost.
  ErrorCluster value_{};
  string source_;
};

}  // namespace lv
