#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "guarded.h"

namespace guarded {

buffer::buffer(const std::string &bytes, side guard) : size_(bytes.size()) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t data_pages = (size_ + page - 1) / page + 1;
  region_size_ = (data_pages + 1) * page;
  region_ = mmap(nullptr, region_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (region_ == MAP_FAILED) std::abort();
  char *start = static_cast<char *>(region_);
  char *fence = guard == side::before ? start : start + data_pages * page;
  if (mprotect(fence, page, PROT_NONE) != 0) std::abort();
  data_ = guard == side::before ? start + page : fence - size_;
  std::memcpy(data_, bytes.data(), size_);
}

buffer::~buffer() { munmap(region_, region_size_); }

}  // namespace guarded
