/* The Linux library's C-library baseline: every symbol it takes from glibc is
 * bound at a version no newer than GLIBC_2.17, so that the library loads on
 * every distribution LabVIEW for Linux supports (RHEL 8 has glibc 2.28) and on
 * NI Linux Real-Time, although it is linked against the build machine's newer
 * glibc.
 *
 * Why these functions: glibc 2.32 and 2.34 moved the semaphore, thread
 * attribute, thread-specific key and dl* functions from libpthread and libdl into libc and gave
 * each a new version there (GLIBC_2.32, GLIBC_2.34); a library linked on a
 * newer system asks for that version and fails to load on an older one. glibc
 * keeps every old version for ever, as an alias of the same function, so
 * binding to the oldest version gives the same code on a new glibc, and the
 * same name that libpthread and libdl define on an old one. The library
 * therefore also lists libpthread.so.0 and libdl.so.2 as needed (see
 * cmake/linux.cmake): on an old glibc that is where those versions live; on a
 * new one the two files are empty stubs.
 *
 * Why not avoid the functions: dlopen, dlsym and dladdr find the LabVIEW
 * run-time and have no substitute; the semaphores could become raw futex
 * calls, and the stack floor a parse of /proc/self/maps, but only by
 * rewriting code that works. Why not link against an old glibc: Debian ships
 * none, for either architecture.
 *
 * How: `.symver` binds a reference to a given version, but only references in
 * the same assembler file, and link-time optimisation moves the callers of
 * these functions into partitions of its own choosing. So the library defines
 * each function itself here, hidden (nothing outside the library sees it), as
 * a call to the versioned name, and this one file is compiled without
 * link-time optimisation: every call in the library, wherever LTO puts it,
 * binds to the definition here. src/platform/posix.cpp calls the functions by
 * their usual names and knows nothing of this. Compiled into libzorvat only,
 * not into the internal tests' programs. (Every other C-library symbol the
 * library uses is already at GLIBC_2.17 or older; the test zorvat_so_tables
 * reads the built library and fails on anything newer.)
 *
 * The oldest version of each of these functions is the architecture's first
 * glibc symbol version: GLIBC_2.2.5 on x86_64, GLIBC_2.4 on 32-bit ARM (the
 * EABI port began there), GLIBC_2.17 on AArch64. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>

#if defined(__GLIBC__)

#if defined(__x86_64__) && defined(__LP64__)
#define ZORVAT_GLIBC_OLDEST "GLIBC_2.2.5"
#elif defined(__arm__) && defined(__ARM_EABI__)
#define ZORVAT_GLIBC_OLDEST "GLIBC_2.4"
#elif defined(__aarch64__)
#define ZORVAT_GLIBC_OLDEST "GLIBC_2.17"
#else
#error "no glibc baseline for this architecture: name its oldest symbol version here"
#endif

#define ZORVAT_HIDDEN __attribute__((visibility("hidden")))

/* zorvat_glibc_NAME is an undefined name that the assembler turns into
 * NAME@ZORVAT_GLIBC_OLDEST; NAME itself is defined below as a call to it. */
#define ZORVAT_OLDEST(name) \
  __asm__(".symver zorvat_glibc_" #name ", " #name "@" ZORVAT_GLIBC_OLDEST)

ZORVAT_OLDEST(sem_init);
ZORVAT_OLDEST(sem_destroy);
ZORVAT_OLDEST(sem_wait);
ZORVAT_OLDEST(sem_timedwait);
ZORVAT_OLDEST(sem_post);
ZORVAT_OLDEST(pthread_getattr_np);
ZORVAT_OLDEST(pthread_attr_getstack);
ZORVAT_OLDEST(pthread_attr_getguardsize);
ZORVAT_OLDEST(dlopen);
ZORVAT_OLDEST(dlsym);
ZORVAT_OLDEST(dladdr);
ZORVAT_OLDEST(pthread_key_create);
ZORVAT_OLDEST(pthread_key_delete);
ZORVAT_OLDEST(pthread_setspecific);

extern int zorvat_glibc_sem_init(sem_t *, int, unsigned int);
extern int zorvat_glibc_sem_destroy(sem_t *);
extern int zorvat_glibc_sem_wait(sem_t *);
extern int zorvat_glibc_sem_timedwait(sem_t *, const struct timespec *);
extern int zorvat_glibc_sem_post(sem_t *);
extern int zorvat_glibc_pthread_getattr_np(pthread_t, pthread_attr_t *);
extern int zorvat_glibc_pthread_attr_getstack(const pthread_attr_t *, void **, size_t *);
extern int zorvat_glibc_pthread_attr_getguardsize(const pthread_attr_t *, size_t *);
extern void *zorvat_glibc_dlopen(const char *, int);
extern void *zorvat_glibc_dlsym(void *, const char *);
extern int zorvat_glibc_dladdr(const void *, Dl_info *);
extern int zorvat_glibc_pthread_key_create(pthread_key_t *, void (*)(void *));
extern int zorvat_glibc_pthread_key_delete(pthread_key_t);
extern int zorvat_glibc_pthread_setspecific(pthread_key_t, const void *);

ZORVAT_HIDDEN int sem_init(sem_t *sem, int pshared, unsigned int value) {
  return zorvat_glibc_sem_init(sem, pshared, value);
}
ZORVAT_HIDDEN int sem_destroy(sem_t *sem) { return zorvat_glibc_sem_destroy(sem); }
ZORVAT_HIDDEN int sem_wait(sem_t *sem) { return zorvat_glibc_sem_wait(sem); }
ZORVAT_HIDDEN int sem_timedwait(sem_t *sem, const struct timespec *deadline) {
  return zorvat_glibc_sem_timedwait(sem, deadline);
}
ZORVAT_HIDDEN int sem_post(sem_t *sem) { return zorvat_glibc_sem_post(sem); }

ZORVAT_HIDDEN int pthread_getattr_np(pthread_t thread, pthread_attr_t *attr) {
  return zorvat_glibc_pthread_getattr_np(thread, attr);
}
ZORVAT_HIDDEN int pthread_attr_getstack(const pthread_attr_t *attr, void **low, size_t *size) {
  return zorvat_glibc_pthread_attr_getstack(attr, low, size);
}
ZORVAT_HIDDEN int pthread_attr_getguardsize(const pthread_attr_t *attr, size_t *guard) {
  return zorvat_glibc_pthread_attr_getguardsize(attr, guard);
}

ZORVAT_HIDDEN int pthread_key_create(pthread_key_t *key, void (*destructor)(void *)) {
  return zorvat_glibc_pthread_key_create(key, destructor);
}
ZORVAT_HIDDEN int pthread_key_delete(pthread_key_t key) {
  return zorvat_glibc_pthread_key_delete(key);
}
ZORVAT_HIDDEN int pthread_setspecific(pthread_key_t key, const void *value) {
  return zorvat_glibc_pthread_setspecific(key, value);
}

/* The dl* functions look at their caller only for the namespace and the
 * search path of a relative name; the caller here is the library itself,
 * as it is for the calls in posix.cpp. */
ZORVAT_HIDDEN void *dlopen(const char *path, int mode) { return zorvat_glibc_dlopen(path, mode); }
ZORVAT_HIDDEN void *dlsym(void *module, const char *name) {
  return zorvat_glibc_dlsym(module, name);
}
ZORVAT_HIDDEN int dladdr(const void *addr, Dl_info *info) {
  return zorvat_glibc_dladdr(addr, info);
}

#endif
