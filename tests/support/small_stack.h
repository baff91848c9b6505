// Running test code the way LabVIEW's call-library threads would: on a
// thread with a small stack, or deep down in the stack of this one.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <functional>
#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace fixture {

// Runs fn on a new thread whose stack is `bytes`. On Linux the stack is one
// of our own, exactly that size with an unmapped page below it: glibc would
// hand out a cached stack of up to four times the size asked for. Wine
// rounds a reservation up to 1 MiB, so there such a thread has more.
inline void on_small_stack(size_t bytes, const std::function<void()> &fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
#ifdef _WIN32
  pthread_attr_setstacksize(&attr, bytes);
#else
  size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void *block =
      mmap(nullptr, bytes + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(block, MAP_FAILED);
  ASSERT_EQ(mprotect(block, page, PROT_NONE), 0);
  pthread_attr_setstack(&attr, static_cast<char *>(block) + page, bytes);
#endif
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void *arg) -> void * {
                  (*static_cast<const std::function<void()> *>(arg))();
                  return nullptr;
                },
                const_cast<std::function<void()> *>(&fn)),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
#ifndef _WIN32
  munmap(block, bytes + page);
#endif
}

// Uses up this thread's stack, a kilobyte a level, until done(room) says
// so for the room `remaining()` reports; then runs fn there.
template <typename Remaining, typename Done>
__attribute__((noinline)) void deep_in_stack(Remaining remaining, Done done,
                                             const std::function<void()> &fn) {
  volatile char used[1024];
  used[0] = 1;
  if (done(remaining()))
    fn();
  else
    deep_in_stack(remaining, done, fn);
  used[1] = used[0];  // after the call: no tail call, the frame stays
}

}  // namespace fixture
