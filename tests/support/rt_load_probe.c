/* Loads each name given by the loader's own search, as LabVIEW on a
 * real-time target passes a node's bare library name to dlopen; prints what
 * each gave and exits 1 if any was not found. */
#include <dlfcn.h>
#include <stdio.h>

int main(int argc, char **argv) {
  int missing = 0;
  for (int i = 1; i < argc; i++) {
    void *library = dlopen(argv[i], RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
      printf("%s: %s\n", argv[i], dlerror());
      missing = 1;
    } else {
      printf("%s: loaded\n", argv[i]);
    }
  }
  return missing;
}
