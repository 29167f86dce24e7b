// What only the Win32 platform layer shows: error texts and classes, UTF-16 texts, the long-path
// form, file identities through GetFileInformationByHandle, reparse points, user folders, threads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tandrel/page_contract.hpp"
#include "tandrel/platform.hpp"
#include "win32/win32.hpp"
#include "scoped_env.hpp"
#include "test_support.hpp"
#include "win32_test_support.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using testing::HeldFile;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

bool ends_with(const std::string& text, const std::string& end) { return text.ends_with(end); }

TEST(Win32ErrorTest, SystemTextThenTheCode) {
  // Only the ending is checked: the system's wording differs between Windows and Wine.
  for (const int code : {2, 5, 17, 32, 33}) {
    SCOPED_TRACE(code);
    const std::string text = platform::system_message(code);
    EXPECT_TRUE(ends_with(text, " (os error " + std::to_string(code) + ")")) << text;
    EXPECT_GT(text.size(), (" (os error " + std::to_string(code) + ")").size()) << "no system text";
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
  }
}

TEST(Win32ErrorTest, ACodeWithoutSystemTextNamesTheFailedLookup) {
  const std::string text = platform::system_message(15999);
  EXPECT_TRUE(text.starts_with("OS Error 15999 (FormatMessageW() returned error ")) << text;
  EXPECT_TRUE(text.ends_with(")")) << text;
}

TEST(Win32ErrorTest, AccessDeniedSharingAndLockViolationsHaveTheirClasses) {
  using platform::ErrorClass;
  const std::pair<int, ErrorClass> cases[] = {
      {ERROR_ACCESS_DENIED, ErrorClass::AccessDenied},  {ERROR_SHARING_VIOLATION, ErrorClass::Locked},
      {ERROR_LOCK_VIOLATION, ErrorClass::Locked},       {ERROR_FILE_NOT_FOUND, ErrorClass::Other},
      {ERROR_NOT_SAME_DEVICE, ErrorClass::Other},       {ERROR_PATH_NOT_FOUND, ErrorClass::Other},
  };
  for (const auto& [code, expected] : cases) EXPECT_EQ(platform::classify_error(platform::Error::os(code, "open")), expected) << code;
  EXPECT_EQ(os_error_word(), "Windows error ");
}

TEST(Win32TextTest, PathsAreUtf16AndUnpairedSurrogatesShowAsReplacement) {
  const fs::path chinese = platform::path_from_text("C:\\微信\\文件.jpg");
  EXPECT_EQ(chinese.native(), L"C:\\\u5FAE\u4FE1\\\u6587\u4EF6.jpg");
  EXPECT_EQ(platform::display_text(chinese), "C:\\微信\\文件.jpg");
  EXPECT_EQ(platform::narrow_path_text(chinese), "C:\\微信\\文件.jpg");

  const fs::path emoji(std::wstring(L"a\xD83D\xDE00") + L".png");  // a pair: U+1F600
  EXPECT_EQ(platform::display_text(emoji), "a\xF0\x9F\x98\x80.png");
  const fs::path lone(std::wstring(L"x\xD800y\xDC00z"));
  EXPECT_EQ(platform::display_text(lone), "x\xEF\xBF\xBDy\xEF\xBF\xBDz");
  // A name that is not valid text does not come back from its display text.
  EXPECT_NE(platform::path_from_text(platform::display_text(lone)), lone);
  EXPECT_FALSE(platform::is_exact_text(platform::display_text(lone), lone));
  EXPECT_TRUE(platform::is_exact_text(platform::display_text(chinese), chinese));
  EXPECT_TRUE(platform::is_exact_text(platform::display_text(emoji), emoji));
}

TEST(Win32TextTest, EnvironmentIsReadAsUnicodeAndAnEmptyValueIsSet) {
  ScopedEnv env;
  env.set("TANDREL_TEST_VALUE", "微信");
  EXPECT_EQ(platform::environment_text("TANDREL_TEST_VALUE"), "微信");
  env.set("TANDREL_TEST_VALUE", "");
  EXPECT_EQ(platform::environment_text("TANDREL_TEST_VALUE"), "");
  env.unset("TANDREL_TEST_VALUE");
  EXPECT_EQ(platform::environment_text("TANDREL_TEST_VALUE"), std::nullopt);
  // A value holding an unpaired surrogate is no Unicode text: it counts as unset.
  ASSERT_TRUE(SetEnvironmentVariableW(L"TANDREL_TEST_VALUE", L"zh\xD800"));
  EXPECT_EQ(platform::environment_text("TANDREL_TEST_VALUE"), std::nullopt);
  SetEnvironmentVariableW(L"TANDREL_TEST_VALUE", nullptr);
}

TEST(Win32LongPathTest, TheRuleOfTheLegacyLimit) {
  const std::wstring long_name(300, L'n');
  wchar_t cwd[MAX_PATH] = {};
  ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, cwd), 0u);
  std::wstring here = cwd;
  if (!here.ends_with(L"\\")) here += L"\\";
  struct Case {
    std::wstring path, expected;
  };
  const Case cases[] = {
      {L"\\\\?\\C:\\" + long_name, L"\\\\?\\C:\\" + long_name},        // already in long form
      {L"\\??\\C:\\x", L"\\??\\C:\\x"},                                   // NT form, unchanged
      {L"C:\\short\\a.jpg", L"C:\\short\\a.jpg"},                         // short drive path
      {L"\\\\server\\share\\a.jpg", L"\\\\server\\share\\a.jpg"},         // short network path
      {L"C:\\" + long_name, L"\\\\?\\C:\\" + long_name},                 // long drive path
      {L"C:/a/" + long_name, L"\\\\?\\C:\\a\\" + long_name},             // separators normalised
      {L"\\\\server\\share\\" + long_name, L"\\\\?\\UNC\\server\\share\\" + long_name},
      {L"rel\\a.jpg", L"\\\\?\\" + here + L"rel\\a.jpg"},                 // relative: made absolute
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::display_text(c.path));
    const auto form = platform::win32::system_path(c.path);
    ASSERT_TRUE(form);
    EXPECT_EQ(*form, c.expected);
  }
  // 246 units and the NUL stay below 248; one more unit does not.
  const std::wstring edge = L"C:\\" + std::wstring(243, L'e');
  EXPECT_EQ(*platform::win32::system_path(edge), edge);
  EXPECT_EQ(*platform::win32::system_path(edge + L"e"), L"\\\\?\\" + edge + L"e");
}

// A folder chain below `base` whose full path is longer than 260 units, made through the long form.
fs::path deep_folder(const fs::path& base) {
  fs::path folder = base;
  for (int i = 0; folder.native().size() <= 300; ++i) folder /= std::wstring(60, static_cast<wchar_t>(L'a' + i));
  EXPECT_TRUE(platform::create_directories(folder)) << "cannot create the deep folder";
  return folder;
}

TEST(Win32LongPathTest, FilesBeyondTheLegacyLimitAreMadeLinkedRenamedAndRead) {
  TempDir tmp;
  const fs::path folder = deep_folder(tmp.path());
  ASSERT_GT(folder.native().size(), 260u);
  const fs::path original = folder / L"a.jpg";
  {
    const auto name = platform::win32::system_path(original);
    ASSERT_TRUE(name);
    platform::win32::Handle file(
        CreateFileW(name->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file.valid());
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file.get(), "abc", 3, &written, nullptr));
  }
  ASSERT_TRUE(platform::create_hard_link(folder / L"b.jpg", original));
  ASSERT_TRUE(platform::rename_replacing(folder / L"b.jpg", folder / L"c.jpg"));
  const auto meta = platform::metadata(folder / L"c.jpg");
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->size, 3u);
  auto a = platform::open_for_read(original);
  auto c = platform::open_for_read(folder / L"c.jpg");
  ASSERT_TRUE(a && c);
  EXPECT_EQ(a->identity()->file_index, c->identity()->file_index);
  const auto listing = platform::list_directory(folder);
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->size(), 2u);
  EXPECT_TRUE(platform::delete_file(folder / L"c.jpg"));
}

TEST(Win32FileTest, HardLinksShareVolumeSerialAndFileIndexAndCountTheirNames) {
  TempDir tmp;
  write_file(tmp / "a.jpg", "same");
  write_file(tmp / "copy.jpg", "same");
  ASSERT_TRUE(platform::create_hard_link(tmp / "link.jpg", tmp / "a.jpg"));
  auto a = platform::open_for_read(tmp / "a.jpg");
  auto link = platform::open_for_read(tmp / "link.jpg");
  auto copy = platform::open_for_read(tmp / "copy.jpg");
  ASSERT_TRUE(a && link && copy);
  const auto ia = a->identity(), il = link->identity(), ic = copy->identity();
  ASSERT_TRUE(ia && il && ic);
  EXPECT_EQ(ia->volume_serial, il->volume_serial);
  EXPECT_EQ(ia->file_index, il->file_index);
  EXPECT_EQ(ia->volume_serial, ic->volume_serial);
  EXPECT_NE(ia->file_index, ic->file_index);

  BY_HANDLE_FILE_INFORMATION info{};
  HeldFile held(tmp / "a.jpg", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  ASSERT_TRUE(held.is_open());
  ASSERT_TRUE(GetFileInformationByHandle(held.get(), &info));
  EXPECT_EQ(info.nNumberOfLinks, 2u);
}

TEST(Win32FileTest, AFileHeldWithoutReadSharingFailsToOpenWithError32ButAnswersItsMetadata) {
  TempDir tmp;
  write_file(tmp / "held.jpg", "data");
  HeldFile held(tmp / "held.jpg", 0);
  ASSERT_TRUE(held.is_open());
  const auto opened = platform::open_for_read(tmp / "held.jpg");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().code, ERROR_SHARING_VIOLATION);
  EXPECT_TRUE(platform::system_message(opened.error().code).ends_with(" (os error 32)"));
  const auto meta = platform::metadata(tmp / "held.jpg");
  ASSERT_TRUE(meta) << meta.error().code;
  EXPECT_EQ(meta->size, 4u);
  EXPECT_TRUE(platform::link_metadata(tmp / "held.jpg"));
}

TEST(Win32FileTest, AFileHeldWithoutDeleteSharingKeepsItsNames) {
  TempDir tmp;
  write_file(tmp / "held.jpg", "held");
  write_file(tmp / "other.jpg", "other");
  HeldFile held(tmp / "held.jpg", FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_TRUE(held.is_open());
  // Moving any name of the file away is a sharing violation; a new name can still be made.
  const auto away = platform::rename_replacing(tmp / "held.jpg", tmp / "moved.jpg");
  ASSERT_FALSE(away);
  EXPECT_EQ(away.error().code, ERROR_SHARING_VIOLATION);
  ASSERT_TRUE(platform::create_hard_link(tmp / "second.jpg", tmp / "held.jpg"));
  const auto second = platform::rename_replacing(tmp / "second.jpg", tmp / "moved.jpg");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().code, ERROR_SHARING_VIOLATION);
  // Replacing the held name: the system refuses it as access denied, the layer tells the holder.
  const auto over = platform::rename_replacing(tmp / "other.jpg", tmp / "held.jpg");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().code, ERROR_SHARING_VIOLATION);
  EXPECT_EQ(MoveFileExW((tmp / "other.jpg").c_str(), (tmp / "held.jpg").c_str(), MOVEFILE_REPLACE_EXISTING), FALSE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // A replacing rename that is refused for another reason keeps its code.
  testing::make_dirs(tmp / "folder");
  const auto onto_folder = platform::rename_replacing(tmp / "other.jpg", tmp / "folder");
  ASSERT_FALSE(onto_folder);
  EXPECT_EQ(onto_folder.error().code, ERROR_ACCESS_DENIED);
  EXPECT_EQ(testing::read_file(tmp / "held.jpg"), "held");
  EXPECT_EQ(testing::read_file(tmp / "other.jpg"), "other");
}

TEST(Win32FileTest, ASecondLockOfTheSameRangeIsALockViolation) {
  TempDir tmp;
  write_file(tmp / "locked.db", std::string(64, 'x'));
  HeldFile first(tmp / "locked.db", FILE_SHARE_READ | FILE_SHARE_WRITE);
  HeldFile second(tmp / "locked.db", FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_TRUE(first.is_open() && second.is_open());
  OVERLAPPED at{};
  ASSERT_TRUE(LockFileEx(first.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 16, 0, &at));
  OVERLAPPED again{};
  ASSERT_FALSE(LockFileEx(second.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 16, 0, &again));
  const int code = static_cast<int>(GetLastError());
  EXPECT_EQ(code, ERROR_LOCK_VIOLATION);
  EXPECT_EQ(platform::classify_error(platform::Error::os(code, "open")), platform::ErrorClass::Locked);
  EXPECT_TRUE(platform::system_message(code).ends_with(" (os error 33)"));
  UnlockFileEx(first.get(), 0, 16, 0, &at);
}

TEST(Win32FileTest, MetadataAndTimesComeFromTheHandle) {
  TempDir tmp;
  write_file(tmp / "a.jpg", "12345");
  testing::make_dirs(tmp / "folder");
  {
    HeldFile file(tmp / "a.jpg", FILE_SHARE_READ);
    ASSERT_TRUE(file.is_open());
    // 2001-09-09 01:46:40 UTC, one second and a fraction past 1,000,000,000.
    const std::uint64_t ticks = 116444736000000000ull + 1'000'000'001ull * 10'000'000ull + 5'000'000ull;
    const FILETIME when{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    ASSERT_TRUE(SetFileTime(file.get(), nullptr, nullptr, &when));
  }
  const auto file = platform::metadata(tmp / "a.jpg");
  ASSERT_TRUE(file);
  EXPECT_FALSE(file->is_directory);
  EXPECT_FALSE(file->is_link);
  EXPECT_EQ(file->size, 5u);
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(file->last_write.time_since_epoch()).count(),
            1'000'000'001);
  const auto folder = platform::metadata(tmp / "folder");
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->is_directory);
  EXPECT_EQ(platform::metadata(tmp / "missing").error().code, ERROR_FILE_NOT_FOUND);

  // Before 1970 the time is negative, which the engine's time rule turns into 0.
  const FILETIME old{0, 0};
  EXPECT_LT(platform::win32::from_filetime(old).time_since_epoch().count(), 0);
  const auto now = std::chrono::system_clock::now();
  EXPECT_LT(std::chrono::abs(platform::precise_now() - now), std::chrono::seconds(5));
}

TEST(Win32FileTest, ListingNamesEveryEntryOnceWithoutDots) {
  TempDir tmp;
  write_file(tmp / "a.jpg", "a");
  write_file(tmp / "sub" / "b.jpg", "b");
  testing::make_dirs(tmp / "empty");
  auto listing = platform::list_directory(tmp.path());
  ASSERT_TRUE(listing);
  std::vector<std::string> names;
  for (const auto& entry : *listing) names.push_back(platform::display_text(entry.filename()));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.jpg", "empty", "sub"}));
  const auto empty = platform::read_directory(tmp / "empty");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->entries.empty());
  EXPECT_FALSE(empty->read_error);
  EXPECT_FALSE(platform::read_directory(tmp / "missing"));
  EXPECT_FALSE(platform::read_directory(tmp / "a.jpg"));
}

TEST(Win32FileTest, CanonicalPathsAreInTheExtendedForm) {
  TempDir tmp;
  testing::make_dirs(tmp / "WeChat Files");
  const auto canonical = platform::canonical_path(tmp / "WeChat Files" / "." / ".." / "WeChat Files");
  ASSERT_TRUE(canonical);
  const std::string text = platform::display_text(*canonical);
  EXPECT_TRUE(text.starts_with("\\\\?\\")) << text;
  EXPECT_TRUE(text.ends_with("\\WeChat Files")) << text;
  EXPECT_EQ(text.find("\\.\\"), std::string::npos) << text;
  EXPECT_FALSE(platform::canonical_path(tmp / "missing"));
}

TEST(Win32FileTest, CreatingFoldersNeedsNoParentAndRefusesAFile) {
  TempDir tmp;
  EXPECT_TRUE(platform::create_directories(tmp / "a" / "b" / "c"));
  EXPECT_TRUE(platform::metadata(tmp / "a" / "b" / "c")->is_directory);
  EXPECT_TRUE(platform::create_directories(tmp / "a" / "b"));  // exists: success
  write_file(tmp / "file", "x");
  const auto onto_file = platform::create_directories(tmp / "file");
  ASSERT_FALSE(onto_file);
  EXPECT_EQ(onto_file.error().code, ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(platform::system_message(onto_file.error().code).ends_with(" (os error 183)"));
  EXPECT_FALSE(platform::create_directories(tmp / "file" / "below"));
}

TEST(Win32UserFolderTest, RoamingAndLocalApplicationData) {
  const auto roaming = platform::roaming_app_data_folder();
  const auto local = platform::local_app_data_folder();
  ASSERT_TRUE(roaming && local);
  EXPECT_TRUE(platform::display_text(*roaming).ends_with("\\AppData\\Roaming")) << platform::display_text(*roaming);
  EXPECT_TRUE(platform::display_text(*local).ends_with("\\AppData\\Local")) << platform::display_text(*local);
  EXPECT_TRUE(platform::metadata(*roaming)->is_directory);
  EXPECT_TRUE(platform::metadata(platform::temporary_folder())->is_directory);
}

TEST(Win32ThreadTest, WorkRunsOnItsOwnThreadWithTheStackAsked) {
  const DWORD caller = GetCurrentThreadId();
  DWORD worker = caller;
  ULONG_PTR low = 0, high = 0;
  const auto ran = platform::run_on_new_thread(8 * 1024 * 1024, [&] {
    worker = GetCurrentThreadId();
    GetCurrentThreadStackLimits(&low, &high);
  });
  ASSERT_TRUE(ran);
  EXPECT_NE(worker, caller);
  EXPECT_GE(high - low, 8u * 1024 * 1024);
}

// The child half: set only in the copy of this test program that the test below starts.
constexpr const char* FAIL_FAST_CHILD = "TANDREL_TEST_FAIL_FAST_CHILD";

TEST(Win32FailFastTest, EndsTheProcessAtOnceAfterOneMessage) {
  if (platform::environment_text(FAIL_FAST_CHILD)) {
    platform::fail_fast("unable to create thread with 8MiB stack");
  }
  wchar_t self[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  ScopedEnv env;
  env.set(FAIL_FAST_CHILD, "1");
  const auto run = testing::run_program(self, L"core_tests --gtest_filter=Win32FailFastTest.*", nullptr, true);
  ASSERT_TRUE(run.started);
  // The fail-fast status: no handler ran and the process did not exit on its own.
  EXPECT_EQ(run.exit_code, static_cast<DWORD>(STATUS_STACK_BUFFER_OVERRUN));
  EXPECT_EQ(run.output, "unable to create thread with 8MiB stack\r\n");
}

}  // namespace
}  // namespace tandrel
