// Bytes laid against a page that faults on any access, so that a read one
// byte outside them is a crash instead of a silent look at the neighbouring
// heap: the check for PCRE's own out-of-bounds reads, which the sanitizers
// see only where PCRE is built with them. One implementation per OS:
// guarded_posix.cpp, guarded_windows.cpp.
#pragma once

#include <cstddef>
#include <string>

namespace guarded {

enum class side { before, after };

class buffer {
 public:
  // The guard page lies right before the first byte, or right after the last.
  buffer(const std::string &bytes, side guard);
  ~buffer();
  buffer(const buffer &) = delete;
  buffer &operator=(const buffer &) = delete;

  const char *data() const { return data_; }
  int size() const { return static_cast<int>(size_); }

 private:
  void *region_ = nullptr;
  size_t region_size_ = 0;
  char *data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace guarded
