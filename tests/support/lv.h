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

// Arrays of strings, as LabVIEW makes them: each element a string handle
// of its own, or null (nullptr among the texts given). Freed with every
// string within the array's size; a string left past it by the library
// stays alive, and standin_live_handles() shows it.
template <typename Handle, int32_t kDimensions>
class string_array {
 public:
  ~string_array() {
    if (handle_ == nullptr) return;
    int64_t n = size();
    for (int64_t i = 0; i < n; i++) standin_free_handle((*handle_)->elements[i]);
    standin_free_handle(handle_);
  }
  string_array(const string_array &) = delete;
  string_array &operator=(const string_array &) = delete;

  Handle handle() const { return handle_; }
  operator Handle() const { return handle_; }
  // Element i's text; a null element reads as the empty string.
  std::string at(int64_t i) const {
    StringHandle s = (*handle_)->elements[i];
    if (s == nullptr) return std::string();
    return std::string(reinterpret_cast<const char *>((*s)->bytes), size_t((*s)->count));
  }
  bool null_at(int64_t i) const { return (*handle_)->elements[i] == nullptr; }

 protected:
  string_array(const std::vector<int32_t> &sizes, const std::vector<const char *> &texts) {
    std::vector<void *> elements;
    for (const char *t : texts) elements.push_back(t == nullptr ? nullptr : new_string(t));
    handle_ = static_cast<Handle>(standin_new_handle_array(
        kDimensions, sizes.data(), elements.empty() ? nullptr : elements.data()));
  }
  int64_t size() const {
    int64_t n = 1;
    for (int32_t d = 0; d < kDimensions; d++) n *= dims()[d];
    return n;
  }
  const int32_t *dims() const { return reinterpret_cast<const int32_t *>(*handle_); }

  Handle handle_ = nullptr;
};

class strings : public string_array<StringArrayHandle, 1> {
 public:
  explicit strings(const std::vector<const char *> &texts = {})
      : string_array({static_cast<int32_t>(texts.size())}, texts) {}
  int32_t count() const { return (*handle_)->count; }
  std::vector<std::string> values() const {
    std::vector<std::string> all;
    for (int32_t i = 0; i < count(); i++) all.push_back(at(i));
    return all;
  }
};

class strings_2d : public string_array<StringArray2DHandle, 2> {
 public:
  strings_2d(int32_t rows = 0, int32_t columns = 0, const std::vector<const char *> &texts = {})
      : string_array({rows, columns}, texts) {}
  int32_t rows() const { return (*handle_)->dimensions[0]; }
  int32_t columns() const { return (*handle_)->dimensions[1]; }
  std::vector<std::vector<std::string>> rows_values() const {
    std::vector<std::vector<std::string>> all(static_cast<size_t>(rows()));
    for (int32_t r = 0; r < rows(); r++)
      for (int32_t c = 0; c < columns(); c++)
        all[size_t(r)].push_back(at(int64_t{r} * columns() + c));
    return all;
  }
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
