// A host process that already holds another PCRE: it loads a system PCRE
// into the global scope first, then the library with dlopen, and reports
// which PCRE answers each call. Both PCREs' allocator and callout variables
// point at recorders that note which library's code called them, since PCRE
// allocates and calls out from inside the function that does the work.
//
//   engine_probe LIBRARY RUNTIME SYSTEM_PCRE
//
// Prints one line per step: a label, then key=value pairs.
#include <dlfcn.h>
#include <pcre.h>
#include <pcreposix.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zorvat.h"

namespace {

void *g_zorvat_base = nullptr;
void *g_system_base = nullptr;

struct tally {
  int zorvat = 0;
  int system = 0;
  int other = 0;
};
tally g_tally;

void *base_of(void *address) {
  Dl_info info;
  return dladdr(address, &info) != 0 ? info.dli_fbase : nullptr;
}

void note(void *caller) {
  void *base = base_of(caller);
  if (base != nullptr && base == g_zorvat_base)
    g_tally.zorvat++;
  else if (base != nullptr && base == g_system_base)
    g_tally.system++;
  else
    g_tally.other++;
}

__attribute__((noinline)) void *recording_malloc(size_t bytes) {
  note(__builtin_return_address(0));
  return std::malloc(bytes);
}

void plain_free(void *block) { std::free(block); }

__attribute__((noinline)) int recording_callout(pcre_callout_block *) {
  note(__builtin_return_address(0));
  return 0;
}

// Ends the line that the caller began, with the tally since the last one.
void end_line() {
  std::printf(" zorvat=%d system=%d other=%d\n", g_tally.zorvat, g_tally.system, g_tally.other);
  g_tally = tally{};
}

template <typename T>
T symbol(void *module, const char *name) {
  void *address = dlsym(module, name);
  if (address == nullptr) {
    std::printf("missing %s\n", name);
    std::exit(2);
  }
  return reinterpret_cast<T>(address);
}

void *load(const char *path, int mode) {
  void *module = dlopen(path, RTLD_NOW | mode);
  if (module == nullptr) {
    std::printf("cannot load %s: %s\n", path, dlerror());
    std::exit(2);
  }
  return module;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) return 2;
  void *system = load(argv[3], RTLD_GLOBAL);
  void *runtime = load(argv[2], RTLD_LOCAL);
  void *library = load(argv[1], RTLD_LOCAL);
  g_zorvat_base = base_of(symbol<void *>(library, "zorvat_create"));
  g_system_base = base_of(symbol<void *>(system, "pcre_compile"));

  const struct {
    const char *label;
    void *module;
  } pcres[] = {{"system", system}, {"zorvat", library}};
  for (const auto &p : pcres) {
    *symbol<void *(**)(size_t)>(p.module, "pcre_malloc") = recording_malloc;
    *symbol<void (**)(void *)>(p.module, "pcre_free") = plain_free;
    *symbol<int (**)(pcre_callout_block *)>(p.module, "pcre_callout") = recording_callout;
    int jit = -1;
    symbol<int (*)(int, void *)>(p.module, "pcre_config")(PCRE_CONFIG_JIT, &jit);
    std::printf("%s-config jit=%d version=%s\n", p.label, jit,
                symbol<const char *(*)()>(p.module, "pcre_version")());
  }

  // Loading the library kept its POSIX names out of the global scope.
  note(dlsym(RTLD_DEFAULT, "regcomp"));
  std::printf("global-regcomp");
  end_line();

  auto new_handle =
      symbol<void *(*)(int32_t, const void *, int32_t)>(runtime, "standin_new_handle");
  symbol<void (*)(void *)>(library, "SetLVRTModule")(runtime);
  auto create = symbol<void (*)(zorvat_handle *, StringHandle, int32_t, ErrorCluster *)>(
      library, "zorvat_create");
  auto close = symbol<void (*)(zorvat_handle, ErrorCluster *)>(library, "zorvat_close");
  ErrorCluster error{0, 0, static_cast<StringHandle>(new_handle(1, "", 0))};
  zorvat_handle handle = 0;
  const char pattern[] = "(a)b+c";
  create(&handle, static_cast<StringHandle>(new_handle(1, pattern, sizeof pattern - 1)), 0, &error);
  std::printf("zorvat_create status=%d code=%d", error.status, error.code);
  end_line();
  close(handle, &error);
  g_tally = tally{};

  // PCRE's regex_t is smaller than the C library's, which fills all of it:
  // the bytes past PCRE's record stay as they were.
  auto comp = symbol<int (*)(regex_t *, const char *, int)>(library, "regcomp");
  auto exec =
      symbol<int (*)(const regex_t *, const char *, size_t, regmatch_t *, int)>(library, "regexec");
  auto free_regex = symbol<void (*)(regex_t *)>(library, "regfree");
  alignas(regex_t) unsigned char record[128];
  std::memset(record, 0xa5, sizeof record);
  auto *re = reinterpret_cast<regex_t *>(record);
  int rc = comp(re, "(?C1)a\\d", 0);
  bool untouched = true;
  for (size_t i = sizeof(regex_t); i < sizeof record; i++) untouched &= record[i] == 0xa5;
  std::printf("regcomp rc=%d tail=%s", rc, untouched ? "untouched" : "written");
  end_line();
  if (rc != 0) return 1;
  regmatch_t match[1] = {{-1, -1}};
  rc = exec(re, "xa1", 1, match, 0);
  std::printf("regexec rc=%d match=%d,%d", rc, match[0].rm_so, match[0].rm_eo);
  end_line();
  free_regex(re);
  return 0;
}
