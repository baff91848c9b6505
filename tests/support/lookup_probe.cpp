// A host process for the run-time lookup tests. It loads the library with
// dlopen, optionally loads stand-in run-times or names one with
// SetLVRTModule, compiles a bad pattern (which needs NumericArrayResize,
// SPrintf and LStrPrintf) and prints the cluster and which run-time answered.
//
//   lookup_probe LIBRARY [--load PATH]... [--set-module PATH]
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zorvat.h"

#ifdef PROBE_IS_LABVIEW
// What marks a main program as LabVIEW to the lookup.
extern "C" {
__attribute__((visibility("default"))) int32_t gLVRTVersion = 0x23008000;
}
#endif

namespace {

StringHandle new_string(const char *text) {
  size_t n = std::strlen(text);
  auto **handle = static_cast<ZorvatString **>(std::malloc(sizeof(void *)));
  *handle = static_cast<ZorvatString *>(std::malloc(sizeof(int32_t) + n + 1));
  (*handle)->count = static_cast<int32_t>(n);
  std::memcpy((*handle)->bytes, text, n);
  return handle;
}

void report_calls(const char *label, void *module) {
  auto calls = reinterpret_cast<int64_t (*)()>(dlsym(module, "standin_calls"));
  if (calls != nullptr) std::printf("%s calls=%lld\n", label, static_cast<long long>(calls()));
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  std::vector<std::pair<std::string, void *>> modules;
  void *set_module = nullptr;
  for (int i = 2; i + 1 < argc; i += 2) {
    void *module = dlopen(argv[i + 1], RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      std::printf("cannot load %s\n", argv[i + 1]);
      return 2;
    }
    if (std::strcmp(argv[i], "--set-module") == 0) set_module = module;
    modules.emplace_back(argv[i + 1], module);
  }
  void *library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::printf("cannot load %s: %s\n", argv[1], dlerror());
    return 2;
  }
  auto set = reinterpret_cast<void (*)(void *)>(dlsym(library, "SetLVRTModule"));
  auto create = reinterpret_cast<void (*)(zorvat_handle *, StringHandle, int32_t, ErrorCluster *)>(
      dlsym(library, "zorvat_create"));
  if (set_module != nullptr) set(set_module);

  ErrorCluster error{0, 0, new_string("")};
  StringHandle pattern = new_string("a(");
  zorvat_handle handle = 1;
  create(&handle, pattern, 0, &error);
  std::printf("status=%d code=%d source=%.*s\n", error.status, error.code, (*error.source)->count,
              reinterpret_cast<const char *>((*error.source)->bytes));
  std::fflush(stdout);
  void *self = dlopen(nullptr, RTLD_NOW);
#ifdef PROBE_IS_LABVIEW
  report_calls("main", self);
#endif
  (void)self;
  for (auto &m : modules) {
    auto identity = reinterpret_cast<const char *(*)()>(dlsym(m.second, "standin_identity"));
    if (identity != nullptr) report_calls(identity(), m.second);
  }
  for (StringHandle h : {error.source, pattern}) {
    std::free(*h);
    std::free(h);
  }
  return 0;
}
