// A host process for the run-time lookup tests. It loads the library by
// hand, optionally loads stand-in run-times or names one with SetLVRTModule,
// compiles a bad pattern (which needs NumericArrayResize, SPrintf and
// LStrPrintf) and prints the cluster and how often each run-time answered.
//
//   lookup_probe LIBRARY [--load PATH]... [--set-module PATH]
//
// Built three times: as a plain host, and as a main program that LabVIEW's
// lookup takes for LabVIEW, marked by gLVRTVersion or by AZNewHandle.
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dynlib.h"
#include "lvrt_standin.h"
#include "zorvat.h"

#if defined(_WIN32)
#define PROBE_EXPORT __declspec(dllexport)
#else
#define PROBE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
#if defined(PROBE_MARK_GLVRTVERSION)
PROBE_EXPORT int32_t gLVRTVersion = 0x23008000;
#elif defined(PROBE_MARK_AZNEWHANDLE)
PROBE_EXPORT void *STANDIN_CALL AZNewHandle(size_t) { return nullptr; }
#endif
}

namespace {

StringHandle new_string(const char *text) {
  size_t n = std::strlen(text);
  auto **handle = static_cast<ZorvatString **>(std::malloc(sizeof(void *)));
  *handle = static_cast<ZorvatString *>(std::malloc(sizeof(int32_t) + n + 1));
  (*handle)->count = static_cast<int32_t>(n);
  std::memcpy((*handle)->bytes, text, n);
  return handle;
}

using calls_fn = int64_t(STANDIN_CALL *)();

void report_calls(const char *label, calls_fn calls) {
  if (calls != nullptr) std::printf("%s calls=%lld\n", label, static_cast<long long>(calls()));
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) return 2;
#ifdef _WIN32
  // Lines end in \n alone, as on Linux and as the library's fatal text.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::vector<void *> modules;
  void *set_module = nullptr;
  for (int i = 2; i + 1 < argc; i += 2) {
    void *module = dynlib::open(argv[i + 1]);
    if (module == nullptr) {
      std::printf("cannot load %s: %s\n", argv[i + 1], dynlib::last_error().c_str());
      return 2;
    }
    if (std::strcmp(argv[i], "--set-module") == 0) set_module = module;
    modules.push_back(module);
  }
  void *library = dynlib::open(argv[1]);
  if (library == nullptr) {
    std::printf("cannot load %s: %s\n", argv[1], dynlib::last_error().c_str());
    return 2;
  }
  auto set =
      reinterpret_cast<void(ZORVAT_CALL *)(void *)>(dynlib::symbol(library, "SetLVRTModule"));
  auto create =
      reinterpret_cast<void(ZORVAT_CALL *)(zorvat_handle *, StringHandle, int32_t, ErrorCluster *)>(
          dynlib::symbol(library, "zorvat_create"));
  if (set_module != nullptr) set(set_module);

  ErrorCluster error{0, 0, new_string("")};
  StringHandle pattern = new_string("a(");
  zorvat_handle handle = 1;
  create(&handle, pattern, 0, &error);
  std::printf("status=%d code=%d source=%.*s\n", error.status, error.code, (*error.source)->count,
              reinterpret_cast<const char *>((*error.source)->bytes));
  std::fflush(stdout);
#ifdef PROBE_IS_LABVIEW
  // This program's own stand-in, compiled in.
  report_calls("main", standin_calls);
#endif
  for (void *m : modules) {
    auto identity =
        reinterpret_cast<const char *(STANDIN_CALL *)()>(dynlib::symbol(m, "standin_identity"));
    if (identity != nullptr)
      report_calls(identity(), reinterpret_cast<calls_fn>(dynlib::symbol(m, "standin_calls")));
  }
  for (StringHandle h : {error.source, pattern}) {
    std::free(*h);
    std::free(h);
  }
  return 0;
}
