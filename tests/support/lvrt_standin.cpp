// Built as its own shared library: liblvrt.so.standin on Linux (the name the
// library's run-time lookup looks for) and lvrt.dll on Windows.
#include "lvrt_standin.h"

#include <malloc.h>  // malloc_usable_size, or _msize on Windows

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zorvat.h"

#ifndef STANDIN_IDENTITY
#define STANDIN_IDENTITY "lvrt"
#endif

namespace {

constexpr int32_t kArgError = 1;
constexpr int32_t kMemoryFull = 2;
// Arrays larger than this are refused as LabVIEW refuses what it cannot get.
constexpr size_t kLargestBlock = size_t(1) << 31;

std::atomic<bool> g_counting{true};
std::atomic<int64_t> g_calls{0};
std::atomic<int64_t> g_resizes{0};
std::atomic<int64_t> g_live{0};
std::atomic<int64_t> g_fail_resize_at{0};
std::atomic<int32_t> g_fail_resize_code{kMemoryFull};
std::atomic<int64_t> g_printfs{0};
std::atomic<int64_t> g_fail_printf_at{0};
std::atomic<int64_t> g_new_handles{0};
std::atomic<int64_t> g_fail_new_handle_at{0};

struct block {
  int32_t count;
  // LabVIEW aligns array data after the count; 4-byte elements start at 4.
  uint8_t data[4];
};

size_t element_size(int32_t type_code) {
  switch (type_code) {
    case 1:
    case 5: return 1;  // int8, uInt8
    case 2:
    case 6: return 2;  // int16, uInt16
    case 3:
    case 7:
    case 9: return 4;  // int32, uInt32, float32
    case 4:
    case 8:
    case 10: return 8;  // int64, uInt64, float64
    default: return 0;
  }
}

bool should_fail(std::atomic<int64_t> &counter, std::atomic<int64_t> &fail_at) {
  if (!g_counting.load(std::memory_order_relaxed)) return false;
  int64_t n = counter.fetch_add(1, std::memory_order_relaxed) + 1;
  int64_t at = fail_at.load();
  if (at != 0 && n == at) {
    fail_at.store(0);
    return true;
  }
  return false;
}

// A resize that fits the block's allocation is free, as it is in LabVIEW's
// memory manager; blocks may come from any caller's malloc.
size_t capacity_of(block *b) {
#if defined(_WIN32)
  return _msize(b);
#else
  return malloc_usable_size(b);
#endif
}

block *allocate_block(block *old, size_t total) {
  return static_cast<block *>(std::realloc(old, total < sizeof(block) ? sizeof(block) : total));
}

// Where an array's elements start after its n int32 dimension sizes, as
// LabVIEW places them: 32-bit Windows packs; elsewhere an element is aligned
// to its size, up to the size of a pointer (4 bytes on 32-bit ARM, 8 on
// x86_64).
size_t data_offset(int32_t dimensions, size_t element) {
  size_t header = sizeof(int32_t) * static_cast<size_t>(dimensions);
#if defined(_WIN32) && !defined(_WIN64)
  (void)element;
  return header;
#else
  size_t align = element < sizeof(void *) ? element : sizeof(void *);
  if (align < 1) align = 1;
  return (header + align - 1) / align * align;
#endif
}

// An array of n dimensions starts with n int32 dimension sizes; a new one
// has them all 0.
int32_t resize(void **handle_address, size_t bytes, int32_t dimensions = 1, size_t element = 1) {
  if (bytes > kLargestBlock) return kMemoryFull;
  auto **handle = reinterpret_cast<block **>(*handle_address);
  size_t header = data_offset(dimensions, element);
  size_t total = header + bytes;
  if (handle == nullptr) {
    handle = static_cast<block **>(std::malloc(sizeof(block *)));
    block *b = handle == nullptr ? nullptr : allocate_block(nullptr, total);
    if (b == nullptr) {
      std::free(handle);
      return kMemoryFull;
    }
    std::memset(b, 0, header);
    *handle = b;
    *handle_address = handle;
    g_live++;
    return 0;
  }
  if (total <= capacity_of(*handle)) return 0;
  block *grown = allocate_block(*handle, total);
  if (grown == nullptr) return kMemoryFull;
  *handle = grown;
  return 0;
}

}  // namespace

STANDIN_API int32_t STANDIN_CALL NumericArrayResize(int32_t type_code, int32_t dimensions,
                                                    void *handle_address, size_t count) {
  if (g_counting.load(std::memory_order_relaxed)) g_calls.fetch_add(1, std::memory_order_relaxed);
  if (should_fail(g_resizes, g_fail_resize_at)) return g_fail_resize_code.load();
  size_t size = element_size(type_code);
  if (dimensions < 1 || dimensions > 2 || size == 0 || handle_address == nullptr) return kArgError;
  // size_t arithmetic: a negative int32 count arrives as a huge value and is
  // refused, as the real manager refuses it.
  if (count > kLargestBlock / size) return kMemoryFull;
  return resize(static_cast<void **>(handle_address), count * size, dimensions, size);
}

// A handle of `bytes` bytes, contents undefined, as the memory manager makes
// it: null when refused (on request, or too large).
STANDIN_API void *STANDIN_CALL DSNewHandle(size_t bytes) {
  if (g_counting.load(std::memory_order_relaxed)) g_calls.fetch_add(1, std::memory_order_relaxed);
  if (should_fail(g_new_handles, g_fail_new_handle_at)) return nullptr;
  if (bytes > kLargestBlock) return nullptr;
  auto **handle = static_cast<block **>(std::malloc(sizeof(block *)));
  block *b = handle == nullptr ? nullptr : allocate_block(nullptr, bytes);
  if (b == nullptr) {
    std::free(handle);
    return nullptr;
  }
  *handle = b;
  g_live++;
  return handle;
}

STANDIN_API int32_t STANDIN_CALL DSDisposeHandle(void *handle) {
  if (g_counting.load(std::memory_order_relaxed)) g_calls.fetch_add(1, std::memory_order_relaxed);
  if (handle == nullptr) return kArgError;
  std::free(*static_cast<block **>(handle));
  std::free(handle);
  g_live--;
  return 0;
}

STANDIN_API void STANDIN_CALL MoveBlock(const void *source, void *destination, size_t bytes) {
  if (g_counting.load(std::memory_order_relaxed)) g_calls.fetch_add(1, std::memory_order_relaxed);
  std::memmove(destination, source, bytes);
}

STANDIN_API int32_t STANDIN_CALL LStrPrintf(StringHandle handle, const char *format, ...) {
  if (g_counting.load(std::memory_order_relaxed)) g_calls.fetch_add(1, std::memory_order_relaxed);
  if (should_fail(g_printfs, g_fail_printf_at)) return kMemoryFull;
  if (handle == nullptr) return kArgError;
  char text[1024];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return kArgError;
  if (n >= static_cast<int>(sizeof text)) n = sizeof text - 1;
  void *address = handle;
  int32_t rc = resize(&address, static_cast<size_t>(n));
  if (rc != 0) return rc;
  block *b = *reinterpret_cast<block **>(handle);
  std::memcpy(b->data, text, static_cast<size_t>(n));
  b->count = n;
  return 0;
}

STANDIN_API int32_t STANDIN_CALL SPrintf(char *buffer, const char *format, ...) {
  if (g_counting.load(std::memory_order_relaxed)) g_calls.fetch_add(1, std::memory_order_relaxed);
  va_list args;
  va_start(args, format);
  int n = std::vsprintf(buffer, format, args);
  va_end(args);
  return n;
}

STANDIN_API const char *STANDIN_CALL standin_identity() { return STANDIN_IDENTITY; }

STANDIN_API void STANDIN_CALL standin_fail_resize(int32_t k, int32_t code) {
  g_fail_resize_code.store(code);
  g_fail_resize_at.store(k == 0 ? 0 : g_resizes.load() + k);
}

STANDIN_API int64_t STANDIN_CALL standin_resize_calls() { return g_resizes.load(); }

STANDIN_API void STANDIN_CALL standin_fail_printf(int32_t k) {
  g_fail_printf_at.store(k == 0 ? 0 : g_printfs.load() + k);
}

STANDIN_API int64_t STANDIN_CALL standin_calls() { return g_calls.load(); }

STANDIN_API void STANDIN_CALL standin_fail_new_handle(int32_t k) {
  g_fail_new_handle_at.store(k == 0 ? 0 : g_new_handles.load() + k);
}

STANDIN_API int64_t STANDIN_CALL standin_new_handle_calls() { return g_new_handles.load(); }

STANDIN_API void *STANDIN_CALL standin_new_handle_array(int32_t dimensions, const int32_t *sizes,
                                                        void *const *elements) {
  size_t count = 1;
  for (int32_t d = 0; d < dimensions; d++) count *= static_cast<size_t>(sizes[d]);
  void *handle = nullptr;
  if (resize(&handle, count * sizeof(void *), dimensions, sizeof(void *)) != 0) return nullptr;
  auto *block_start = *static_cast<uint8_t **>(handle);
  std::memcpy(block_start, sizes, sizeof(int32_t) * static_cast<size_t>(dimensions));
  if (count > 0 && elements != nullptr)
    std::memcpy(block_start + data_offset(dimensions, sizeof(void *)), elements,
                count * sizeof(void *));
  return handle;
}

STANDIN_API void *STANDIN_CALL standin_new_handle(int32_t element_size, const void *data,
                                                  int32_t count) {
  void *handle = nullptr;
  size_t bytes = static_cast<size_t>(element_size) * static_cast<size_t>(count);
  if (resize(&handle, bytes) != 0) return nullptr;
  block *b = *static_cast<block **>(handle);
  if (bytes > 0 && data != nullptr) std::memcpy(b->data, data, bytes);
  b->count = count;
  return handle;
}

STANDIN_API void *STANDIN_CALL standin_new_handle_2d(int32_t element_size, const void *data,
                                                     int32_t rows, int32_t columns) {
  void *handle = nullptr;
  size_t bytes =
      static_cast<size_t>(element_size) * static_cast<size_t>(rows) * static_cast<size_t>(columns);
  if (resize(&handle, bytes, 2) != 0) return nullptr;
  auto *sizes = *static_cast<int32_t **>(handle);
  if (bytes > 0 && data != nullptr) std::memcpy(sizes + 2, data, bytes);
  sizes[0] = rows;
  sizes[1] = columns;
  return handle;
}

STANDIN_API void STANDIN_CALL standin_free_handle(void *handle) {
  if (handle == nullptr) return;
  std::free(*static_cast<block **>(handle));
  std::free(handle);
  g_live--;
}

STANDIN_API int64_t STANDIN_CALL standin_live_handles() { return g_live.load(); }

STANDIN_API void STANDIN_CALL standin_count_calls(int32_t on) { g_counting.store(on != 0); }
