// The resources this program carries, as Windows hands them to a running program: the icon
// group, the version block, and the manifest's common-controls dependency and DPI awareness.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "resource_ids.h"
#include "tandrel/product.hpp"

namespace {

std::wstring widen(std::string_view text) { return {text.begin(), text.end()}; }

// The icon group's directory as it lies in the resource (GRPICONDIR and its entries).
#pragma pack(push, 2)
struct GroupIconEntry {
  BYTE width;
  BYTE height;
  BYTE color_count;
  BYTE reserved;
  WORD planes;
  WORD bit_count;
  DWORD bytes_in_resource;
  WORD icon_id;
};
struct GroupIconHeader {
  WORD reserved;
  WORD type;
  WORD count;
};
#pragma pack(pop)

TEST(WindowsResources, IconGroupHoldsTheSevenSizesAt32Bits) {
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(TANDREL_ICON_ID), RT_GROUP_ICON);
  ASSERT_NE(found, nullptr) << "no icon group " << TANDREL_ICON_ID << ", error " << GetLastError();
  const auto* header = static_cast<const GroupIconHeader*>(LockResource(LoadResource(nullptr, found)));
  ASSERT_NE(header, nullptr);
  ASSERT_GE(SizeofResource(nullptr, found), sizeof(GroupIconHeader));
  EXPECT_EQ(header->type, 1) << "an icon group, not a cursor group";
  ASSERT_EQ(header->count, 7);
  ASSERT_EQ(SizeofResource(nullptr, found), sizeof(GroupIconHeader) + 7 * sizeof(GroupIconEntry));
  const auto* entries = reinterpret_cast<const GroupIconEntry*>(header + 1);

  const int sizes[] = {16, 24, 32, 48, 64, 128, 256};
  for (int i = 0; i < 7; ++i) {
    const int size = sizes[i];
    SCOPED_TRACE("icon of " + std::to_string(size) + " pixels");
    // A directory entry gives 256 as 0.
    EXPECT_EQ(entries[i].width, size % 256);
    EXPECT_EQ(entries[i].height, size % 256);
    EXPECT_EQ(entries[i].bit_count, 32);
    HRSRC image = FindResourceW(nullptr, MAKEINTRESOURCEW(entries[i].icon_id), RT_ICON);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(SizeofResource(nullptr, image), entries[i].bytes_in_resource);

    // Windows picks the image of that size out of the group and makes an icon of it.
    auto* icon = static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(TANDREL_ICON_ID), IMAGE_ICON, size, size, 0));
    ASSERT_NE(icon, nullptr) << "error " << GetLastError();
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP colour{};
    ASSERT_NE(info.hbmColor, nullptr);
    ASSERT_NE(GetObjectW(info.hbmColor, sizeof colour, &colour), 0);
    EXPECT_EQ(colour.bmWidth, size);
    EXPECT_EQ(colour.bmHeight, size);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
  }
}

// The version block of this program's own file, as the file-version calls read it.
class VersionBlock : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t path[MAX_PATH] = {};
    ASSERT_NE(GetModuleFileNameW(nullptr, path, MAX_PATH), 0u);
    const DWORD size = GetFileVersionInfoSizeW(path, nullptr);
    ASSERT_NE(size, 0u) << "no version block, error " << GetLastError();
    block_.resize(size);
    ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, block_.data()));
  }

  std::wstring text(const wchar_t* name) {
    const std::wstring query = std::wstring(L"\\StringFileInfo\\000004b0\\") + name;
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block_.data(), query.c_str(), &value, &length) || value == nullptr) return L"<none>";
    return static_cast<const wchar_t*>(value);
  }

  std::vector<std::byte> block_;
};

TEST_F(VersionBlock, TextsNameTheProductAndItsVersion) {
  const struct {
    const wchar_t* name;
    std::string_view expected;
  } cases[] = {
      {L"ProductName", tandrel::PRODUCT_NAME},
      {L"FileDescription", tandrel::PRODUCT_NAME},
      {L"ProductVersion", tandrel::APP_VERSION},
      {L"FileVersion", tandrel::APP_VERSION},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text(c.name), widen(c.expected)) << "the text " << std::string(c.name, c.name + wcslen(c.name));
  }
  EXPECT_EQ(text(L"ProductName"), L"Tandrel");
  EXPECT_EQ(text(L"ProductVersion"), L"0.1.0");
}

TEST_F(VersionBlock, OneStringTableForTheNeutralLanguageInUnicode) {
  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block_.data(), L"\\VarFileInfo\\Translation", &value, &length));
  ASSERT_EQ(length, 2 * sizeof(WORD));
  const auto* translation = static_cast<const WORD*>(value);
  EXPECT_EQ(translation[0], 0x0000);
  EXPECT_EQ(translation[1], 1200);
}

TEST_F(VersionBlock, FixedPartGivesVersionZeroOneZeroZeroOfAnNtApplication) {
  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block_.data(), L"\\", &value, &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(1, 0));  // 0.1
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);              // .0.0
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(1, 0));
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);
  EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
  EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u);
}

// The manifest's one dependency takes effect: the loader takes comctl32.dll from the side-by-side
// assembly of the common controls of version 6, not from the system folder. (Wine's copy there
// still reports 5.81 from DllGetVersion, so the folder is what tells.)
TEST(WindowsResources, ManifestBringsCommonControlsSix) {
  HMODULE controls = LoadLibraryW(L"comctl32.dll");
  ASSERT_NE(controls, nullptr);
  wchar_t path[MAX_PATH] = {};
  ASSERT_NE(GetModuleFileNameW(controls, path, MAX_PATH), 0u);
  FreeLibrary(controls);
  std::wstring file = path;
  CharLowerBuffW(file.data(), static_cast<DWORD>(file.size()));
  SCOPED_TRACE(::testing::Message() << "comctl32.dll came from " << file);
  EXPECT_NE(file.find(L"\\winsxs\\"), std::wstring::npos);
  EXPECT_NE(file.find(L"\\amd64_microsoft.windows.common-controls_6595b64144ccf1df_6."), std::wstring::npos);
}

// The manifest makes the program aware of each monitor's DPI: the window sizes itself in logical
// pixels for the monitor it is on, and the system does not stretch its pixels.
TEST(WindowsResources, ManifestMakesTheProgramPerMonitorDpiAware) {
  EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()), DPI_AWARENESS_PER_MONITOR_AWARE);
}

}  // namespace
