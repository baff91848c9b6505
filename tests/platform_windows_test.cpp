// The library as Windows loads it: zorvat.dll's version resource, which
// Explorer and installers read, filled in from the project's version; and
// what the library reads from a thread's TEB instead of asking kernelbase.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/windows_stack.h"
#include "platform/windows_tls.h"
#include "small_stack.h"

namespace {

class VersionResource : public ::testing::Test {
 protected:
  void SetUp() override {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(ZORVAT_LIBRARY, &ignored);
    ASSERT_GT(size, 0u) << "no version resource, error " << GetLastError();
    data_.resize(size);
    ASSERT_TRUE(GetFileVersionInfoA(ZORVAT_LIBRARY, 0, size, data_.data()));
  }

  std::string text(const char *name) {
    std::string path = std::string("\\StringFileInfo\\040904B0\\") + name;
    char *value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(data_.data(), path.c_str(), reinterpret_cast<void **>(&value), &length))
      return "<missing>";
    return std::string(value, length > 0 ? length - 1 : 0);
  }

  std::vector<char> data_;
};

TEST_F(VersionResource, NumbersAreTheProjectVersion) {
  VS_FIXEDFILEINFO *fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(data_.data(), "\\", reinterpret_cast<void **>(&fixed), &length));
  ASSERT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), ZORVAT_VERSION_MAJOR);
  EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), ZORVAT_VERSION_MINOR);
  EXPECT_EQ(HIWORD(fixed->dwFileVersionLS), ZORVAT_VERSION_PATCH);
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
}

TEST_F(VersionResource, TextsNameTheProductAndItsBitness) {
  EXPECT_EQ(text("ProductName"), "zorvat");
  EXPECT_EQ(text("FileVersion"), ZORVAT_VERSION_TEXT);
  EXPECT_EQ(text("ProductVersion"), ZORVAT_VERSION_TEXT);
  EXPECT_EQ(text("OriginalFilename"), "zorvat.dll");
  // The one difference a person sees between the two DLLs.
  const std::string bits = sizeof(void *) == 8 ? "64-bit" : "32-bit";
  EXPECT_NE(text("FileDescription").find(bits + " LabVIEW"), std::string::npos)
      << text("FileDescription");
}

// The library's read of two TLS slots against the system's, for each pair of
// neighbours among the TEB's own slots (the only ones it reads itself), both
// ways round, on a thread that has written to some and one that has written
// to none. The slots beyond the TEB's own are taken and written too, so that
// the thread has an expansion block beside the slots read.
TEST(ThreadStorage, SlotsReadAsTlsGetValueReadsThem) {
  std::vector<DWORD> slots;
  for (int i = 0; i < 2 * TLS_MINIMUM_AVAILABLE; i++) {
    DWORD slot = TlsAlloc();
    if (slot == TLS_OUT_OF_INDEXES) break;
    slots.push_back(slot);
  }
  ASSERT_GT(slots.back(), static_cast<DWORD>(TLS_MINIMUM_AVAILABLE)) << "no expansion slot given";
  auto value = [](size_t i, bool written) {
    return written && i % 2 == 0 ? reinterpret_cast<void *>(i * 16 + 8) : nullptr;
  };
  auto check = [&](bool written) {
    for (size_t i = 0; i < slots.size(); i++)
      if (value(i, written) != nullptr) TlsSetValue(slots[i], value(i, written));
    int pairs = 0;
    for (size_t i = 0; i + 1 < slots.size(); i++) {
      if (slots[i] >= TLS_MINIMUM_AVAILABLE || slots[i + 1] >= TLS_MINIMUM_AVAILABLE) continue;
      for (auto [a, b] : {std::pair<size_t, size_t>{i, i + 1}, {i + 1, i}}) {
        SCOPED_TRACE(std::to_string(slots[a]) + " then " + std::to_string(slots[b]));
        SetLastError(ERROR_INVALID_HANDLE);
        platform_tls_pair ours = platform_tls_own_values(slots[a], slots[b]);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_EQ(ours.first, TlsGetValue(slots[a]));
        EXPECT_EQ(ours.second, TlsGetValue(slots[b]));
        EXPECT_EQ(ours.first, value(a, written));
        EXPECT_EQ(ours.second, value(b, written));
        pairs++;
      }
    }
    EXPECT_GT(pairs, 0) << "no two of the TEB's own slots were left";
  };
  std::thread fresh([&] { check(false); });
  fresh.join();
  check(true);
  for (DWORD slot : slots) TlsFree(slot);
}

// The stack's bounds as the library reads them from the TEB, against
// kernelbase's answers on the same thread: GetCurrentThreadStackLimits for
// the reservation, and for the stack guard's floor (read by the probe DLL's
// own code) the allocation base of an address on the stack, with the 64 KiB
// kept clear of the guard page and the overflow handler's guarantee.
// Static initialisation runs on the main thread.
const DWORD g_main_thread = GetCurrentThreadId();

class StackBounds : public ::testing::Test {
 protected:
  void SetUp() override {
    probe_ = LoadLibraryA(THREAD_PROBE);
    ASSERT_NE(probe_, nullptr) << "error " << GetLastError();
    floor_ = reinterpret_cast<uintptr_t (*)()>(
        reinterpret_cast<void *>(GetProcAddress(probe_, "probe_stack_floor")));
    ASSERT_NE(floor_, nullptr);
  }
  void TearDown() override {
    if (probe_ != nullptr) FreeLibrary(probe_);
  }

  // The calling thread's floor; expects every reading to agree with the
  // system's. `reserved`: the reservation the thread was made with, 0 when
  // the system chose it.
  uintptr_t expect_kernelbase_answers(size_t reserved) {
    ULONG_PTR low = 0, high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    MEMORY_BASIC_INFORMATION region{};
    EXPECT_EQ(VirtualQuery(&region, &region, sizeof region), sizeof region);
    auto base = reinterpret_cast<uintptr_t>(region.AllocationBase);
    EXPECT_EQ(windows_stack_low(), low);
    EXPECT_EQ(windows_stack_high(), high);
    EXPECT_EQ(low, base) << "the reservation begins where the stack's allocation does";
    // Wine rounds a reservation up to 1 MiB.
    EXPECT_GE(high - low, reserved);
    uintptr_t floor = floor_();
    EXPECT_EQ(floor, base + (64 << 10));
    return floor;
  }

  // Runs fn on a new thread whose stack reservation is `reserved` bytes.
  static void on_thread(size_t reserved, std::function<void()> fn) {
    HANDLE thread =
        CreateThread(nullptr, reserved, run, &fn, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    ASSERT_NE(thread, nullptr) << "error " << GetLastError();
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }

  static DWORD WINAPI run(void *fn) {
    (*static_cast<std::function<void()> *>(fn))();
    return 0;
  }

  // A fiber's run: the floor it found, then back to the thread's fiber.
  struct fiber_run {
    StackBounds *test;
    void *thread;
    uintptr_t floor;
  };
  static void WINAPI fiber_main(void *arg) {
    auto *run = static_cast<fiber_run *>(arg);
    run->floor = run->test->expect_kernelbase_answers(0);
    SwitchToFiber(run->thread);
  }

  HMODULE probe_ = nullptr;
  uintptr_t (*floor_)() = nullptr;
};

TEST_F(StackBounds, TheMainThreadsAreTheSystems) {
  ASSERT_EQ(GetCurrentThreadId(), g_main_thread) << "gtest runs tests on the main thread";
  expect_kernelbase_answers(0);
}

TEST_F(StackBounds, ThreadsOfEveryReservationReadTheirOwn) {
  for (size_t reserved : {size_t{64} << 10, size_t{1} << 20, size_t{8} << 20}) {
    SCOPED_TRACE(reserved);
    on_thread(reserved, [&] { expect_kernelbase_answers(reserved); });
  }
}

// Within 128 KiB of a 1 MiB thread's end the floor is the one found at the
// thread's top, there and after the calls return. (Windows commits a stack's
// pages as it grows, moving the NT_TIB's StackLimit down with it; wine commits
// them all at once.)
TEST_F(StackBounds, AThreadThatHasUsedMostOfItsStackKeepsItsFloor) {
  on_thread(size_t{1} << 20, [&] {
    uintptr_t floor = expect_kernelbase_answers(size_t{1} << 20);
    auto room = [] {
      return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - windows_stack_low();
    };
    fixture::deep_in_stack(
        room, [](uintptr_t left) { return left < (128 << 10); },
        [&] { EXPECT_EQ(expect_kernelbase_answers(size_t{1} << 20), floor); });
    EXPECT_EQ(expect_kernelbase_answers(size_t{1} << 20), floor);
  });
}

// A fiber runs on a stack of its own, which a switch puts in the TEB: the
// floor follows it there and back.
TEST_F(StackBounds, AFiberReadsItsOwnStack) {
  on_thread(size_t{1} << 20, [&] {
    uintptr_t thread_floor = expect_kernelbase_answers(size_t{1} << 20);
    fiber_run run{this, ConvertThreadToFiber(nullptr), 0};
    ASSERT_NE(run.thread, nullptr) << "error " << GetLastError();
    void *fiber = CreateFiber(size_t{256} << 10, fiber_main, &run);
    ASSERT_NE(fiber, nullptr) << "error " << GetLastError();
    SwitchToFiber(fiber);
    EXPECT_NE(run.floor, thread_floor);
    EXPECT_EQ(expect_kernelbase_answers(size_t{1} << 20), thread_floor);
    DeleteFiber(fiber);
    ConvertFiberToThread();
  });
}

// What the probe DLL's own code keeps per thread, as its attach found the
// process's TLS slots: its memo, where each thread reads what it wrote last,
// a thread that wrote none reads zeros, and a read clears the last error as
// TlsGetValue does.
enum class slots_left { plenty, past_the_tebs_own, none };

void expect_kept(slots_left left) {
  HMODULE probe = LoadLibraryA(THREAD_PROBE);
  ASSERT_NE(probe, nullptr) << "error " << GetLastError();
  auto write = reinterpret_cast<void (*)(uintptr_t, uintptr_t)>(
      reinterpret_cast<void *>(GetProcAddress(probe, "probe_stack_memo_write")));
  auto read = reinterpret_cast<void (*)(platform_stack_memo *)>(
      reinterpret_cast<void *>(GetProcAddress(probe, "probe_stack_memo_read")));
  ASSERT_TRUE(write != nullptr && read != nullptr);
  // Without two of the TEB's own slots the memo keeps nothing: the guard
  // measures every match.
  bool remembered = left == slots_left::plenty;
  auto expect_reads = [&](uintptr_t frame, uintptr_t levels) {
    platform_stack_memo memo{1, 1};
    SetLastError(ERROR_INVALID_HANDLE);
    read(&memo);
    if (remembered) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
      EXPECT_EQ(memo.frame, frame);
      EXPECT_EQ(memo.levels, levels);
    } else {
      EXPECT_EQ(memo.frame, 0u);
      EXPECT_EQ(memo.levels, 0u);
    }
  };
  std::thread([&] { expect_reads(0, 0); }).join();
  write(0x12345670, 777);
  std::thread([&] {
    expect_reads(0, 0);
    write(0x7654320, 5);
    expect_reads(0x7654320, 5);
  }).join();
  expect_reads(0x12345670, 777);
  FreeLibrary(probe);
}

TEST(ThreadStorage, KeptAsTheSlotsLeftAtLoadAllow) {
  for (slots_left left : {slots_left::plenty, slots_left::past_the_tebs_own, slots_left::none}) {
    SCOPED_TRACE(static_cast<int>(left));
    std::vector<DWORD> taken;
    for (;;) {
      if (left == slots_left::plenty) break;
      DWORD slot = TlsAlloc();
      if (slot == TLS_OUT_OF_INDEXES) break;
      if (slot >= TLS_MINIMUM_AVAILABLE && left == slots_left::past_the_tebs_own) {
        TlsFree(slot);
        break;
      }
      taken.push_back(slot);
    }
    expect_kept(left);
    for (DWORD slot : taken) TlsFree(slot);
  }
}

}  // namespace
