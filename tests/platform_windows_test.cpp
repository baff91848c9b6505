// zorvat.dll as Windows shows it: the version resource that Explorer and
// installers read, filled in from the project's version.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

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

}  // namespace
