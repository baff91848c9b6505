/* Binds the semaphore, thread-attribute and dl* functions, which
 * glibc 2.32 and 2.34 moved into libc under new versions, to their oldest
 * versions (glibc keeps each as an alias of the same function), so that the
 * Linux library, linked on a newer glibc, still loads on every distribution
 * LabVIEW for Linux supports (RHEL 8 has glibc 2.28) and on NI Linux
 * Real-Time: all it takes from glibc stays at GLIBC_2.17 or older, which the
 * test zorvat_so_tables checks.
 *
 * .symver binds only the references in its own assembler file, so each
 * function is defined here, hidden, as a call to its versioned name, and this
 * file is compiled without link-time optimisation (cmake/linux.cmake): every
 * call in the library binds to these definitions. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>

#if defined(__GLIBC__)

/* The architecture's first glibc symbol version (ARM's EABI port began at
 * glibc 2.4). */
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
