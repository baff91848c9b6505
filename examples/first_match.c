/* A first match from C, outside LabVIEW.
 *
 * The library changes LabVIEW strings and arrays only through LabVIEW's
 * manager functions, so a host that is not LabVIEW loads a module that
 * provides them (here the stand-in run-time built with the tests,
 * liblvrt.so.standin, or the real liblvrt.so) and names it with
 * SetLVRTModule. Inside LabVIEW none of this is needed.
 *
 *   cc first_match.c -lzorvat -ldl -o first_match
 *   ./first_match /path/to/liblvrt.so.standin
 */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <zorvat.h>

typedef int32_t (*resize_fn)(int32_t type_code, int32_t dimensions, void *handle, size_t count);
static resize_fn numeric_array_resize;

/* LabVIEW makes a handle when asked to resize a null one. */
static void *new_array(int32_t type_code) {
  void *handle = NULL;
  if (numeric_array_resize(type_code, 1, &handle, 0) != 0) return NULL;
  **(int32_t **)handle = 0;
  return handle;
}

static StringHandle new_string(const char *text) {
  StringHandle handle = NULL;
  size_t length = strlen(text);
  if (numeric_array_resize(5, 1, &handle, length) != 0) return NULL;
  memcpy((*handle)->bytes, text, length);
  (*handle)->count = (int32_t)length;
  return handle;
}

static void print_error(const ErrorCluster *error) {
  printf("error: status %d, code %d, source \"%.*s\"\n", error->status, error->code,
         (*error->source)->count, (const char *)(*error->source)->bytes);
}

int main(int argc, char **argv) {
  void *runtime = dlopen(argc > 1 ? argv[1] : "liblvrt.so.standin", RTLD_NOW | RTLD_LOCAL);
  if (runtime == NULL) {
    fprintf(stderr, "cannot load the LabVIEW run-time: %s\n", dlerror());
    return 2;
  }
  numeric_array_resize = (resize_fn)dlsym(runtime, "NumericArrayResize");
  SetLVRTModule(runtime);

  ErrorCluster error = {0, 0, new_string("")};
  zorvat_handle handle = 0;
  zorvat_create2(&handle, new_string("(?<year>\\d{4})-(?<month>\\d\\d)"), 0, 0, &error);

  StringHandle subject = new_string("shipped 2024-03, paid 2024-04");
  Int32ArrayHandle starts = new_array(3), ends = new_array(3);
  zorvat_exec2(handle, subject, 0, 0, 0, starts, ends, &error);
  for (int32_t i = 0; i < (*starts)->count; i++)
    printf("pair %d: %d..%d\n", i, (*starts)->elements[i], (*ends)->elements[i]);

  StringHandle month = new_string("");
  zorvat_get_named_substring(handle, new_string("month"), month, &error);
  printf("month: %.*s\n", (*month)->count, (const char *)(*month)->bytes);

  zorvat_close(handle, &error);
  print_error(&error);
  return error.status;
}
