// The library as Windows loads it: zorvat.dll's version resource, which
// Explorer and installers read, filled in from the project's version; and
// the loader's notice of a thread's end, through DllMain.
#include <gtest/gtest.h>
#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/windows_tls.h"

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

// A thread's number comes back when the thread ends: the loader calls
// DllMain with DLL_THREAD_DETACH, and nothing else gives it back. The probe
// is a DLL of the library's objects, so these are the loader's own calls;
// ReaderSlots.LiveThreadsNeverShareOneAfterManyHaveComeAndGone makes the
// call by hand in a program that links the objects.
TEST(ThreadNumbers, ComeBackThroughDllMainWhenAThreadEnds) {
  HMODULE probe = LoadLibraryA(THREAD_PROBE);
  ASSERT_NE(probe, nullptr) << "error " << GetLastError();
  auto number = reinterpret_cast<unsigned (*)()>(
      reinterpret_cast<void *>(GetProcAddress(probe, "probe_thread_number")));
  ASSERT_NE(number, nullptr);
  unsigned own = number();
  for (int i = 0; i < 200; i++) std::thread([&] { number(); }).join();
  constexpr int kLive = 16;
  std::mutex m;
  std::condition_variable all_here;
  int arrived = 0;
  std::vector<unsigned> numbers;
  std::vector<std::thread> live;
  for (int i = 0; i < kLive; i++)
    live.emplace_back([&] {
      unsigned n = number();
      std::unique_lock<std::mutex> lock(m);
      numbers.push_back(n);
      if (++arrived == kLive) all_here.notify_all();
      all_here.wait(lock, [&] { return arrived == kLive; });
    });
  for (std::thread &t : live) t.join();
  std::set<unsigned> distinct(numbers.begin(), numbers.end());
  EXPECT_EQ(distinct.size(), size_t(kLive));
  EXPECT_EQ(distinct.count(own), 0u) << "a live thread's number";
  for (unsigned n : numbers) EXPECT_LT(n, kPlatformThreadNumbers) << "numbers ran out";
  FreeLibrary(probe);
}

// The library's read of its TLS slots against the system's, in the TEB's
// own slots and in the expansion block beyond them, on a thread that has
// written to some and one that has written to none.
TEST(ThreadStorage, SlotsReadAsTlsGetValueReadsThem) {
  std::vector<DWORD> slots;
  for (int i = 0; i < 2 * TLS_MINIMUM_AVAILABLE; i++) {
    DWORD slot = TlsAlloc();
    if (slot == TLS_OUT_OF_INDEXES) break;
    slots.push_back(slot);
  }
  ASSERT_GT(slots.back(), static_cast<DWORD>(TLS_MINIMUM_AVAILABLE)) << "no expansion slot given";
  auto check = [&](bool written) {
    for (size_t i = 0; i < slots.size(); i++) {
      SCOPED_TRACE(slots[i]);
      if (written && i % 2 == 0) TlsSetValue(slots[i], reinterpret_cast<void *>(i * 16 + 8));
      SetLastError(ERROR_INVALID_HANDLE);
      void *ours = platform_tls_value(slots[i]);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
      EXPECT_EQ(ours, TlsGetValue(slots[i]));
      EXPECT_EQ(ours, written && i % 2 == 0 ? reinterpret_cast<void *>(i * 16 + 8) : nullptr);
    }
  };
  std::thread fresh([&] { check(false); });
  fresh.join();
  check(true);
  for (DWORD slot : slots) TlsFree(slot);
}

}  // namespace
