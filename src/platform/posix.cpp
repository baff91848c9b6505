// Linux and other ELF systems: semaphore lock behind an atomic fast path, futex parking,
// membarrier as the heavy fence, stack floor and memo, dl* module lookup, fatal text on standard
// error.
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <link.h>
#include <linux/futex.h>
#include <linux/membarrier.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/benaphore.h"
#include "platform/platform.h"

// An unnamed POSIX semaphore: no allocation, and the kernel is entered only
// to sleep or to wake a sleeper.
struct posix_semaphore {
  sem_t sem;

  bool wait_for(uint32_t timeout_ms) {
    timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += timeout_ms / 1000;
    deadline.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1000000000L;
    }
    int rc;
    do {
      rc = sem_timedwait(&sem, &deadline);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
  }
  void wait() {
    while (sem_wait(&sem) != 0 && errno == EINTR) {
    }
  }
  void post() { sem_post(&sem); }
};

// A cache line each: locks made one after the other must not share a line,
// or threads taking different locks still pass it between cores.
struct alignas(64) platform_lock : benaphore<posix_semaphore> {};

platform_lock *platform_lock_create() {
  auto *lock = static_cast<platform_lock *>(
      std::aligned_alloc(alignof(platform_lock), sizeof(platform_lock)));
  if (lock == nullptr) return nullptr;
  new (lock) platform_lock{};
  if (sem_init(&lock->semaphore.sem, 0, 0) != 0) {
    std::free(lock);
    return nullptr;
  }
  return lock;
}

bool platform_lock_take(platform_lock *lock, uint32_t timeout_ms) {
  return lock != nullptr && benaphore_take(*lock, timeout_ms);
}

void platform_lock_release(platform_lock *lock) { benaphore_release(*lock); }

void platform_lock_destroy(platform_lock *lock) {
  if (lock == nullptr) return;
  sem_destroy(&lock->semaphore.sem);
  lock->~platform_lock();
  std::free(lock);
}

namespace {

// The lowest usable address of this thread's stack, found once per thread:
// pthread_getattr_np is far too slow for every match (on the main thread it
// reads /proc/self/maps). Initial-exec TLS keeps the per-call read to one
// instruction instead of a __tls_get_addr call.
constexpr uintptr_t kFloorUnknown = 1;  // looked for, not found
__attribute__((tls_model("initial-exec"))) thread_local uintptr_t t_floor = 0;

uintptr_t find_stack_floor() {
  uintptr_t floor = kFloorUnknown;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void *low = nullptr;
    size_t size = 0;
    size_t guard = 0;
    if (pthread_attr_getstack(&attr, &low, &size) == 0) {
      pthread_attr_getguardsize(&attr, &guard);
      floor = reinterpret_cast<uintptr_t>(low) + guard;
    }
    pthread_attr_destroy(&attr);
  }
  return floor;
}

uintptr_t stack_floor() {
  if (t_floor == 0) t_floor = find_stack_floor();
  return t_floor == kFloorUnknown ? 0 : t_floor;
}

}  // namespace

uintptr_t platform_stack_floor() { return stack_floor(); }

namespace {
__attribute__((tls_model("initial-exec"))) thread_local platform_stack_memo t_stack_memo{0, 0};
}  // namespace

platform_stack_memo platform_stack_memo_read() { return t_stack_memo; }
void platform_stack_memo_write(platform_stack_memo memo) { t_stack_memo = memo; }

size_t platform_huge_page_bytes() {
#ifdef MADV_HUGEPAGE
  return size_t{2} << 20;
#else
  return 0;
#endif
}

void platform_prefer_huge_pages(void *start, size_t bytes) {
#ifdef MADV_HUGEPAGE
  // Advice only: a kernel without transparent huge pages refuses it, and
  // the memory stays as it is.
  madvise(start, bytes, MADV_HUGEPAGE);
#else
  (void)start;
  (void)bytes;
#endif
}

void platform_yield() { sched_yield(); }

uint64_t platform_milliseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

uint64_t platform_microseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

namespace {
// The process-private futex: the kernel compares the word and queues the
// thread in one step, and the queue exists only while someone sleeps.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "a futex is a plain word");

// Written by the attach and the test seam only.
bool g_lose_wakes = false;
// The expedited private membarrier (Linux 4.14) interrupts only the cores
// that run this process's threads, and must be registered for before its
// first use. An older kernel, or an emulator that does not pass the call
// on, refuses the registration: the heavy fence is then a full fence of
// this thread alone.
bool g_membarrier = false;

bool register_membarrier() {
#ifdef __NR_membarrier
  return syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
#else
  return false;
#endif
}

uint32_t *futex_word(const std::atomic<uint32_t> *word) {
  return const_cast<uint32_t *>(reinterpret_cast<const volatile uint32_t *>(word));
}
}  // namespace

bool platform_park(const std::atomic<uint32_t> *word, uint32_t expected, uint32_t timeout_us) {
  timespec relative;
  relative.tv_sec = static_cast<time_t>(timeout_us / 1000000u);
  relative.tv_nsec = static_cast<long>(timeout_us % 1000000u) * 1000L;
  // A wake, a changed word (EAGAIN) or a signal (EINTR) all return: the
  // caller looks at its state again either way.
  long rc =
      syscall(SYS_futex, futex_word(word), FUTEX_WAIT_PRIVATE, expected, &relative, nullptr, 0);
  return rc == 0 || errno != ETIMEDOUT;
}

void platform_unpark(const std::atomic<uint32_t> *word, platform_wake whom) {
  if (g_lose_wakes) return;
  int count = whom == platform_wake::one ? 1 : INT_MAX;
  syscall(SYS_futex, futex_word(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

void platform_heavy_fence() {
  std::atomic_thread_fence(std::memory_order_seq_cst);
#ifdef __NR_membarrier
  // Registered, the command cannot fail.
  if (g_membarrier && !g_lose_wakes)
    syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0);
#endif
}

void platform_lose_wakes(bool lose) { g_lose_wakes = lose; }

namespace {
// Written once by the attach, before any call can read it: the first manager
// calls may come on several threads at once.
void *g_main_program = nullptr;
}  // namespace

// The membarrier registration first, before any thread may park; the stack
// floor and the memo are per-thread variables, found or written on first
// use, with nothing to give back when a thread ends.
bool platform_attach() {
  g_membarrier = register_membarrier();
  g_main_program = dlopen(nullptr, RTLD_LAZY);
  return true;
}

// The main program's handle is never closed: it counts no reference that
// would keep a library loaded. Nothing else was made.
void platform_detach() {}

namespace {

// True when addr lies in the main executable, not in a library that the
// global scope also searches.
bool in_main_program(void *addr) {
  Dl_info sym_info, main_info;
  auto *main_phdr = reinterpret_cast<void *>(getauxval(AT_PHDR));
  if (main_phdr == nullptr || dladdr(main_phdr, &main_info) == 0) return false;
  if (dladdr(addr, &sym_info) == 0) return false;
  return sym_info.dli_fbase == main_info.dli_fbase;
}

// The path of a loaded liblvrt.so*. The walk only copies it: a dlopen inside
// dl_iterate_phdr's callback would wait for the loader's lock while holding
// its list lock, the reverse of the order of a dlopen on another thread.
struct runtime_path {
  char text[PATH_MAX];
  bool found;
};

int find_runtime(dl_phdr_info *info, size_t, void *out) {
  const char *path = info->dlpi_name;
  if (path == nullptr || *path == '\0') return 0;
  const char *base = std::strrchr(path, '/');
  base = base ? base + 1 : path;
  if (std::strncmp(base, "liblvrt.so", 10) != 0) return 0;
  auto *found = static_cast<runtime_path *>(out);
  size_t length = std::strlen(path);
  if (length >= sizeof found->text) return 0;
  std::memcpy(found->text, path, length + 1);
  found->found = true;
  return 1;
}

}  // namespace

void *platform_main_program() { return g_main_program; }

void *platform_module_symbol(void *module, const char *name) {
  if (module == nullptr) return nullptr;
  void *sym = dlsym(module, name);
  // The main program's handle searches the whole global scope; only what the
  // executable itself defines counts as the main program's.
  if (sym != nullptr && module == platform_main_program() && !in_main_program(sym)) return nullptr;
  return sym;
}

void *platform_loaded_runtime() {
  runtime_path found;
  found.found = false;
  dl_iterate_phdr(find_runtime, &found);
  return found.found ? dlopen(found.text, RTLD_LAZY | RTLD_NOLOAD) : nullptr;
}

void platform_fatal(const char *text) {
  // Written with write(2): the fatal path must not depend on stdio state.
  ssize_t ignored = write(STDERR_FILENO, "Fatal Error: ", 13);
  ignored = write(STDERR_FILENO, text, std::strlen(text));
  ignored = write(STDERR_FILENO, "\n", 1);
  (void)ignored;
  _exit(1);
}
