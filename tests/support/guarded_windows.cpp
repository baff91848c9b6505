#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "guarded.h"

namespace guarded {

buffer::buffer(const std::string &bytes, side guard) : size_(bytes.size()) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  const size_t page = info.dwPageSize;
  const size_t data_pages = (size_ + page - 1) / page + 1;
  region_size_ = (data_pages + 1) * page;
  region_ = VirtualAlloc(nullptr, region_size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (region_ == nullptr) std::abort();
  char *start = static_cast<char *>(region_);
  char *fence = guard == side::before ? start : start + data_pages * page;
  DWORD old;
  if (!VirtualProtect(fence, page, PAGE_NOACCESS, &old)) std::abort();
  data_ = guard == side::before ? start + page : fence - size_;
  std::memcpy(data_, bytes.data(), size_);
}

buffer::~buffer() { VirtualFree(region_, 0, MEM_RELEASE); }

}  // namespace guarded
