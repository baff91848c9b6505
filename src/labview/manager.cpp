#include "labview/manager.h"

#include <atomic>
#include <cstring>

#include "platform/platform.h"

namespace {

// Our own declarations of the manager functions' C signatures.
using numeric_array_resize_fn = int32_t (*)(int32_t, int32_t, void *, size_t);
using move_block_fn = void (*)(const void *, void *, size_t);
using lstr_printf_fn = int32_t (*)(StringHandle, const char *, ...);
using sprintf_fn = int32_t (*)(char *, const char *, ...);
using new_handle_fn = void *(*)(size_t);
using dispose_handle_fn = int32_t (*)(void *);

enum manager_function {
  kNumericArrayResize,
  kMoveBlock,
  kLStrPrintf,
  kSPrintf,
  kDSNewHandle,
  kDSDisposeHandle,
  kFunctionCount
};

const char *const kFunctionNames[kFunctionCount] = {
    "NumericArrayResize", "MoveBlock", "LStrPrintf", "SPrintf", "DSNewHandle", "DSDisposeHandle"};

std::atomic<void *> g_set_module{nullptr};
std::atomic<void *> g_functions[kFunctionCount];

// The module the manager functions come from, in the binding's order: the one
// the host named, a main program that is LabVIEW, a loaded run-time.
void *runtime_module() {
  if (void *module = g_set_module.load(std::memory_order_acquire)) return module;
  void *main_program = platform_main_program();
  if (platform_module_symbol(main_program, "gLVRTVersion") != nullptr ||
      platform_module_symbol(main_program, "AZNewHandle") != nullptr)
    return main_program;
  return platform_loaded_runtime();
}

// The first call of each function looks it up; kept out of line so that the
// cached path of every later call stays a load and a test.
__attribute__((noinline)) void *look_up(manager_function which) {
  void *module = runtime_module();
  if (module == nullptr) platform_fatal("labview.lib was not called from a LabVIEW process.");
  void *fn = platform_module_symbol(module, kFunctionNames[which]);
  if (fn == nullptr) {
    char text[96] = "labview.lib could not locate \"";
    std::strcat(text, kFunctionNames[which]);
    std::strcat(text, "\".");
    platform_fatal(text);
  }
  // Two threads may both look it up; they find the same address.
  g_functions[which].store(fn, std::memory_order_release);
  return fn;
}

template <typename Fn>
Fn function(manager_function which) {
  void *fn = g_functions[which].load(std::memory_order_acquire);
  return reinterpret_cast<Fn>(fn != nullptr ? fn : look_up(which));
}

// The two functions every output write calls are called through pointers
// that start at a stub: the stub looks the function up and calls it, and
// from then on the pointer is the function itself, so a cached call is one
// indirect call with no test before it.
int32_t first_numeric_array_resize(int32_t type_code, int32_t dimensions, void *handle_address,
                                   size_t count);
void first_move_block(const void *source, void *destination, size_t bytes);

std::atomic<numeric_array_resize_fn> g_numeric_array_resize{first_numeric_array_resize};
std::atomic<move_block_fn> g_move_block{first_move_block};

int32_t first_numeric_array_resize(int32_t type_code, int32_t dimensions, void *handle_address,
                                   size_t count) {
  auto fn = function<numeric_array_resize_fn>(kNumericArrayResize);
  g_numeric_array_resize.store(fn, std::memory_order_release);
  return fn(type_code, dimensions, handle_address, count);
}

void first_move_block(const void *source, void *destination, size_t bytes) {
  auto fn = function<move_block_fn>(kMoveBlock);
  g_move_block.store(fn, std::memory_order_release);
  fn(source, destination, bytes);
}

}  // namespace

int32_t lv_resize(int32_t type_code, void *handle_address, int32_t count) {
  if (count < 0) return kLvArgError;
  return g_numeric_array_resize.load(std::memory_order_acquire)(type_code, 1, handle_address,
                                                                static_cast<size_t>(count));
}

int32_t lv_resize_2d(int32_t type_code, void *handle_address, int32_t rows, int32_t columns) {
  if (rows < 0 || columns < 0) return kLvArgError;
  int64_t count = int64_t{rows} * columns;
  if (count > INT32_MAX) return kLvMemoryFull;
  return g_numeric_array_resize.load(std::memory_order_acquire)(type_code, 2, handle_address,
                                                                static_cast<size_t>(count));
}

void *lv_new_handle(size_t bytes) { return function<new_handle_fn>(kDSNewHandle)(bytes); }

// DSDisposeHandle's code is not examined: a handle this library holds is one
// the manager made.
void lv_dispose_handle(void *handle) { function<dispose_handle_fn>(kDSDisposeHandle)(handle); }

void lv_move_block(const void *source, void *destination, size_t bytes) {
  g_move_block.load(std::memory_order_acquire)(source, destination, bytes);
}

void lv_format(StringHandle text, const char *format, const char *a, const char *b, const char *c) {
  // Extra arguments beyond what the format uses are harmless to a printf.
  function<lstr_printf_fn>(kLStrPrintf)(text, format, a, b, c);
}

void lv_format_offset(char *buffer, int32_t offset) {
  function<sprintf_fn>(kSPrintf)(buffer, "offset %d", offset);
}

// The module given here is searched before any other.
extern "C" ZORVAT_API void ZORVAT_CALL SetLVRTModule(void *module) {
  g_set_module.store(module, std::memory_order_release);
}
