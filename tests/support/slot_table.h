// The library keeps its table of handle slots until it is unloaded: a
// segment of it, once allocated, is no leak. A test that counts live blocks
// while it opens more handles at once than the process has held so far
// (8-byte handle values), or while it creates more handles than the table
// has slots so far (4-byte values, whose counter walks every slot in turn),
// warms the table up first, outside its heap scope.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lv.h"
#include "zorvat.h"

namespace slot_table {

// Makes the table hold what `most_open` handles open at once need: with
// 8-byte values by opening that many at once, with 4-byte ones by walking
// the counter over every slot there is.
inline void warm_up(size_t most_open) {
  lv::string pattern("a");
  lv::cluster error;
  if (sizeof(uintptr_t) == 4) {
    for (uint32_t i = 0; i < 65536; i++) {
      zorvat_handle h = 0;
      zorvat_create2(&h, pattern, ZORVAT_NO_STUDY, 0, error.get());
      zorvat_close(h, error.get());
    }
    return;
  }
  std::vector<zorvat_handle> open(most_open);
  for (auto &h : open) zorvat_create2(&h, pattern, ZORVAT_NO_STUDY, 0, error.get());
  for (zorvat_handle h : open) zorvat_close(h, error.get());
}

// A Windows test program runs all its cases in one process, where one
// case's creates move the 4-byte counter on for the next: the table is
// warmed up whole once, before the first case, so that no case meets a
// segment allocated under its heap scope.
#if defined(_WIN32) && UINTPTR_MAX == 0xFFFFFFFFu
class whole_table : public ::testing::Environment {
 public:
  void SetUp() override { warm_up(0); }
};
inline const bool kWholeTable = (::testing::AddGlobalTestEnvironment(new whole_table), true);
#endif

}  // namespace slot_table
