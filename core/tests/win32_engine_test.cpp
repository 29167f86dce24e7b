// What only Windows shows in the engine: files another program holds open, identities from the
// file index, name surrogates, the long-path form, the user locale and extended-length canonical
// paths.
#include <gtest/gtest.h>

#include "win32/win32.hpp"  // first: the system headers below need it
#include <sddl.h>

#include <string>
#include <vector>

#include "tandrel/platform.hpp"
#include "win32/win32.hpp"
#include "scoped_env.hpp"
#include "tandrel/detection.hpp"
#include "tandrel/hashing.hpp"
#include "tandrel/i18n.hpp"
#include "tandrel/link_swap.hpp"
#include "tandrel/page_contract.hpp"
#include "tandrel/scan.hpp"
#include "tandrel/store.hpp"
#include "test_support.hpp"
#include "win32_test_support.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using testing::HeldFile;
using testing::make_name_surrogate;
using testing::query;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
using Rows = std::vector<std::vector<std::string>>;

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::string text(const fs::path& path) { return platform::display_text(path); }

// Whether the two names denote one file, by their identities.
bool same_file(const fs::path& a, const fs::path& b) {
  const auto first = file_identity(a);
  const auto second = file_identity(b);
  return first && second && *first == *second;
}

// ---- identities -----------------------------------------------------------------------------

TEST(Win32IdentityTest, HardLinksShareVolumeKeyAndFileIndex) {
  TempDir tmp;
  write_file(tmp / "a.jpg", "same bytes");
  write_file(tmp / "copy.jpg", "same bytes");
  ASSERT_TRUE(platform::create_hard_link(tmp / "link.jpg", tmp / "a.jpg"));
  const auto a = file_identity(tmp / "a.jpg");
  const auto link = file_identity(tmp / "link.jpg");
  const auto copy = file_identity(tmp / "copy.jpg");
  ASSERT_TRUE(a && link && copy);
  EXPECT_EQ(*a, *link);
  EXPECT_EQ(a->volume_key, copy->volume_key);
  EXPECT_NE(a->file_index, copy->file_index);
  EXPECT_EQ(a->volume_key.size(), 8u);
  EXPECT_EQ(a->file_index.size(), 16u);
  EXPECT_EQ(a->volume_key.find_first_not_of("0123456789ABCDEF"), std::string::npos) << a->volume_key;
  EXPECT_EQ(a->file_index.find_first_not_of("0123456789ABCDEF"), std::string::npos) << a->file_index;

  // The texts are the handle's record, padded: the serial, then the index high half first.
  HeldFile held(tmp / "a.jpg", SHARE_ALL);
  BY_HANDLE_FILE_INFORMATION info{};
  ASSERT_TRUE(GetFileInformationByHandle(held.get(), &info));
  char expected_volume[9], expected_index[17];
  std::snprintf(expected_volume, sizeof expected_volume, "%08lX", info.dwVolumeSerialNumber);
  std::snprintf(expected_index, sizeof expected_index, "%08lX%08lX", info.nFileIndexHigh, info.nFileIndexLow);
  EXPECT_EQ(a->volume_key, expected_volume);
  EXPECT_EQ(a->file_index, expected_index);
  EXPECT_TRUE(same_file(tmp / "a.jpg", tmp / "link.jpg"));
  EXPECT_FALSE(same_file(tmp / "a.jpg", tmp / "copy.jpg"));
}

// ---- files held open by another program ---------------------------------------------------

class Win32HeldFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_store(db);
    ASSERT_TRUE(opened) << format_core_error(opened.error());
    store.emplace(std::move(*opened));
    ASSERT_TRUE(insert_scan_row(*store, text(tmp.path()), 1));
    scan_id = last_insert_rowid(*store);
  }

  TempDir tmp;
  fs::path db = tmp / "data" / "tandrel.sqlite";
  std::optional<Store> store;
  std::int64_t scan_id = 0;
};

TEST_F(Win32HeldFileTest, AFileHeldWithoutReadSharingIsAScanErrorAndLocked) {
  const fs::path file = tmp / "held.jpg";
  write_file(file, "WeChat has this open");
  HeldFile held(file, 0);
  ASSERT_TRUE(held.is_open());

  // The text of its scan error: the system's text for code 32 first, in the system's (and
  // Wine's) own words.
  const auto hash = file_blake3(file);
  ASSERT_FALSE(hash);
  const std::string message = format_core_error(CoreError(hash.error()));
  EXPECT_TRUE(message.ends_with(" (os error 32)")) << message;
  EXPECT_EQ(message, platform::system_message(ERROR_SHARING_VIOLATION));

  const auto identity = file_identity(file);
  ASSERT_FALSE(identity);
  EXPECT_EQ(to_command_error(identity.error()), (CommandError{"locked", "file locked: " + text(file)}));
}

TEST_F(Win32HeldFileTest, ARegionLockedByAnotherHolderIsALockViolation) {
  // Wine lets reads pass byte-range locks, so the read of a locked region cannot be shown here;
  // what the engine makes of the code is.
  EXPECT_EQ(to_command_error(map_windows_error(tmp / "a.jpg", platform::Error::os(ERROR_LOCK_VIOLATION, "open"))),
            (CommandError{"locked", "file locked: " + text(tmp / "a.jpg")}));
  EXPECT_EQ(to_command_error(map_windows_error(tmp / "a.jpg", platform::Error::os(ERROR_ACCESS_DENIED, "open"))),
            (CommandError{"permission", "permission denied: " + text(tmp / "a.jpg")}));
  EXPECT_EQ(to_command_error(map_windows_error(tmp / "a.jpg", platform::Error::os(ERROR_FILE_NOT_FOUND, "open"))),
            (CommandError{"generic", "Windows error 2 for " + text(tmp / "a.jpg")}));
  EXPECT_EQ(to_command_error(IoError{platform::Error::os(ERROR_ACCESS_DENIED, "open"), text(tmp / "a.jpg")}).code, "permission");
  EXPECT_EQ(to_command_error(IoError{platform::Error::os(ERROR_SHARING_VIOLATION, "open"), text(tmp / "a.jpg")}).code, "generic");
}

TEST_F(Win32HeldFileTest, AScanKeepsAHeldFileWithoutIdentityAndRecordsWhyItWasNotHashed) {
  const fs::path root = tmp / "home" / "WeChat Files" / "wxid_a" / "FileStorage" / "File";
  write_file(root / "held.jpg", "same size!");
  write_file(root / "free.jpg", "same size?");
  HeldFile held(root / "held.jpg", 0);
  ASSERT_TRUE(held.is_open());
  ScanJob job;
  job.db_path = db;
  job.root = root;
  job.scan_id = scan_id;
  job.sink = [](ScanEvent, const ScanProgress&) {};
  job.end_hook = [] {};
  job.error_text = format_core_error;
  run_scan(job);

  EXPECT_EQ(query(db, "SELECT status, files_scanned, files_hashed FROM scans WHERE id = " + std::to_string(scan_id)),
            (Rows{{"ready", "2", "1"}}));
  const Rows files = query(db, "SELECT substr(path, -8), volume_key IS NULL, hashed FROM files ORDER BY path");
  EXPECT_EQ(files, (Rows{{"free.jpg", "0", "1"}, {"held.jpg", "1", "0"}}));
  const Rows errors = query(db, "SELECT path, message FROM scan_errors");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0][0].starts_with("\\\\?\\")) << "scan paths are in the extended-length form: " << errors[0][0];
  EXPECT_TRUE(errors[0][0].ends_with("\\held.jpg")) << errors[0][0];
  EXPECT_TRUE(errors[0][1].ends_with(" (os error 32)")) << errors[0][1];
}

TEST_F(Win32HeldFileTest, ASwapWhoseTargetIsHeldWithoutDeleteSharingLeavesTheTargetAlone) {
  const fs::path canonical = tmp / "a" / "report.pdf";
  const fs::path target = tmp / "b" / "report.pdf";
  write_file(canonical, "same content");
  write_file(target, "same content");
  const auto before = file_identity(target);
  ASSERT_TRUE(before);
  {
    HeldFile held(target, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(held.is_open());
    const auto swapped = testing::swap_within({tmp.path()}, canonical, target);
    ASSERT_FALSE(swapped) << "swapped " << *swapped << " bytes of a held file";
    // The system answers the replacing rename with access denied; the held name tells it apart.
    EXPECT_EQ(to_command_error(swapped.error()), (CommandError{"locked", "file locked: " + text(target)}));
  }
  EXPECT_EQ(read_file(target), "same content");
  const auto after = file_identity(target);
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, *before) << "the target is still its own file";
  EXPECT_EQ(testing::link_count(canonical), 1u);
  EXPECT_FALSE(platform::link_metadata(platform::path_from_text(text(target) + ".tandrel.bak")));
}

TEST_F(Win32HeldFileTest, ASurvivingCopyHeldWithoutDeleteSharingKeepsTheTargetAndItsLeftoverGoesNextTime) {
  const fs::path canonical = tmp / "a" / "report.pdf";
  const fs::path target = tmp / "b" / "report.pdf";
  const fs::path backup = platform::path_from_text(text(target) + ".tandrel.bak");
  write_file(canonical, "same content");
  write_file(target, "same content");
  const auto before = file_identity(target);
  {
    HeldFile held(canonical, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(held.is_open());
    const auto swapped = testing::swap_within({tmp.path()}, canonical, target);
    ASSERT_FALSE(swapped);
    // The new link is a name of the held file: it cannot be renamed, nor removed again.
    EXPECT_EQ(to_command_error(swapped.error()), (CommandError{"locked", "file locked: " + text(target)}));
    EXPECT_TRUE(before && same_file(target, target) && *file_identity(target) == *before);
    EXPECT_TRUE(same_file(backup, canonical)) << "the leftover is a second name of the surviving copy";
  }
  const auto swapped = testing::swap_within({tmp.path()}, canonical, target);
  ASSERT_TRUE(swapped) << format_core_error(swapped.error());
  EXPECT_EQ(*swapped, 12u);
  EXPECT_TRUE(same_file(canonical, target));
  EXPECT_FALSE(platform::link_metadata(backup)) << "the next swap removed the leftover";
  EXPECT_EQ(testing::link_count(canonical), 2u);
}

// ---- name surrogates ------------------------------------------------------------------------

// A folder of the tree or a copy replaced by a symbolic link to a place outside the root: the swap
// refuses it by name and nothing on either side changes, also when the file outside holds the
// same bytes.
TEST(Win32NameSurrogateTest, ALinkBelowTheRootIsRefusedAndNothingOutsideIsTouched) {
  TempDir tmp;
  TempDir outside_dir;
  const fs::path outside = outside_dir / "File" / "report.pdf";
  const fs::path canonical = tmp / "wxid_a" / "File" / "report.pdf";
  const fs::path target = tmp / "wxid_b" / "File" / "report.pdf";
  const std::string kept = std::string(70000, 'k') + "canonical";
  struct Case {
    const char* what;
    fs::path link, to;  // the name made a link, and where it leads
    fs::path refused;   // the path the error names
  };
  const Case cases[] = {
      {"the copy's folder", target.parent_path(), outside.parent_path(), target},
      {"the copy", target, outside, target},
      {"the surviving copy", canonical, outside, canonical},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(tmp.path());
    fs::remove_all(outside_dir.path());
    write_file(canonical, kept);
    write_file(target, kept);
    write_file(outside, kept);
    const auto outside_before = file_identity(outside);
    ASSERT_TRUE(outside_before);
    fs::remove_all(c.link);
    if (!make_name_surrogate(c.link, c.to)) GTEST_SKIP() << "no symbolic link could be made here";
    if (!testing::opens_as_name_surrogate(c.link)) {
      GTEST_SKIP() << "this system opens the link's target when asked for the link itself";
    }

    const auto swapped = testing::swap_within({tmp.path()}, canonical, target);
    ASSERT_FALSE(swapped) << "swapped " << *swapped << " bytes through a link";
    EXPECT_EQ(format_core_error(swapped.error()), "symbolic link in the path: " + text(c.refused));
    EXPECT_EQ(read_file(outside), kept);
    const auto outside_after = file_identity(outside);
    ASSERT_TRUE(outside_after);
    EXPECT_EQ(*outside_after, *outside_before);
    EXPECT_EQ(testing::link_count(outside), 1u);
    EXPECT_FALSE(platform::link_metadata(platform::path_from_text(text(outside) + ".tandrel.bak")));
    EXPECT_FALSE(platform::link_metadata(platform::path_from_text(text(target) + ".tandrel.bak")));
  }
}

// ---- what is no regular file ----------------------------------------------------------------

TEST(Win32NonRegularFileTest, FoldersAndDevicesAreRefusedWithoutBeingRead) {
  TempDir tmp;
  testing::make_dirs(tmp / "folder.jpg");
  for (const fs::path& path : {tmp / "folder.jpg", fs::path(L"\\\\.\\NUL")}) {
    SCOPED_TRACE(text(path));
    const auto opened = platform::open_for_read(path);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, platform::Error::Kind::not_regular_file);
    EXPECT_EQ(format_core_error(file_identity(path).error()), "not a regular file: " + text(path));
  }
}

// ---- folders only the user may use, and the instance lock ------------------------------------

TEST(Win32PrivateFolderTest, AFolderMadePrivateIsOnlyTheUsersAndAPlainOneIsNot) {
  TempDir tmp;
  ASSERT_TRUE(platform::create_private_directory(tmp / "private"));
  EXPECT_EQ(platform::is_private_directory(tmp / "private"), true);
  EXPECT_TRUE(platform::create_private_directory(tmp / "private")) << "an existing entry is left as it is";
  write_file(tmp / "private" / "inside.db", "x");

  // A folder with an entry that grants everyone access.
  ASSERT_TRUE(platform::create_directories(tmp / "shared"));
  PSECURITY_DESCRIPTOR open_to_all = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;WD)", SDDL_REVISION_1,
                                                                   &open_to_all, nullptr));
  ASSERT_TRUE(SetFileSecurityW((tmp / "shared").c_str(), DACL_SECURITY_INFORMATION, open_to_all));
  LocalFree(open_to_all);
  EXPECT_EQ(platform::is_private_directory(tmp / "shared"), false);

  write_file(tmp / "file", "not a folder");
  EXPECT_EQ(platform::is_private_directory(tmp / "file"), false);
  EXPECT_FALSE(platform::is_private_directory(tmp / "missing"));
}

TEST(Win32InstanceLockTest, OneHolderAloneThenEveryCopySharesIt) {
  TempDir tmp;
  auto first = platform::open_lock_file(tmp / "tandrel.lock");
  auto second = platform::open_lock_file(tmp / "tandrel.lock");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->try_lock_exclusive(), true);
  EXPECT_EQ(second->try_lock_exclusive(), false) << "another handle holds it alone";
  ASSERT_TRUE(first->lock_shared());
  EXPECT_EQ(second->try_lock_exclusive(), false) << "a shared hold still keeps others from holding it alone";
  ASSERT_TRUE(second->lock_shared()) << "shared holders do not wait for each other";
  first = platform::open_lock_file(tmp / "other.lock");  // the first holder lets go
  second = platform::open_lock_file(tmp / "other.lock");
  auto third = platform::open_lock_file(tmp / "tandrel.lock");
  ASSERT_TRUE(third);
  EXPECT_EQ(third->try_lock_exclusive(), true) << "every holder of the first file has let go";
}

// ---- long paths -----------------------------------------------------------------------------

TEST(Win32LongPathTest, ACopyBeyondTheLegacyLimitIsLinkedThroughTheLongForm) {
  TempDir tmp;
  fs::path folder = tmp.path();
  for (int i = 0; folder.native().size() <= 280; ++i) folder /= std::wstring(50, static_cast<wchar_t>(L'a' + i));
  ASSERT_TRUE(platform::create_directories(folder / L"one"));
  ASSERT_TRUE(platform::create_directories(folder / L"two"));
  const fs::path canonical = folder / L"one" / L"video.mp4";
  const fs::path target = folder / L"two" / L"video.mp4";
  ASSERT_GT(target.native().size(), 260u);
  for (const fs::path& p : {canonical, target}) {
    const auto name = platform::win32::system_path(p);
    ASSERT_TRUE(name);
    platform::win32::Handle file(
        CreateFileW(name->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file.valid()) << GetLastError();
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file.get(), "duplicate", 9, &written, nullptr));
  }
  const auto swapped = testing::swap_within({tmp.path()}, canonical, target);
  ASSERT_TRUE(swapped) << format_core_error(swapped.error());
  EXPECT_EQ(*swapped, 9u);
  EXPECT_TRUE(same_file(canonical, target));
  const auto listing = platform::list_directory(folder / L"two");
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->size(), 1u) << "no backup name is left";
}

// ---- canonical paths ------------------------------------------------------------------------

TEST(Win32ResolveTest, AChosenFolderResolvesToItsExtendedLengthPath) {
  TempDir tmp;
  testing::make_dirs(tmp / "home" / "WeChat Files" / "wxid_a" / "FileStorage" / "File");
  const auto resolved = resolve_storage_folder(tmp / "home" / "." / "WeChat Files");
  ASSERT_TRUE(resolved) << format_core_error(resolved.error());
  EXPECT_TRUE(resolved->input.starts_with("\\\\?\\")) << resolved->input;
  EXPECT_TRUE(resolved->input.ends_with("\\home\\WeChat Files")) << resolved->input;
  ASSERT_EQ(resolved->scan_roots.size(), 1u);
  EXPECT_EQ(resolved->scan_roots[0], resolved->input + "\\wxid_a\\FileStorage\\File");
  EXPECT_EQ(resolved->kind, StorageKind::classic);
}

// ---- the user locale ------------------------------------------------------------------------

// Run by CTest twice, under LANG=zh_CN.UTF-8 and LANG=en_US.UTF-8, from which Wine takes the
// user locale; TANDREL_TEST_USER_LOCALE names the locale expected.
TEST(Win32UserLocaleTest, TheUserLocaleDecidesWhenTandrelLangIsUnset) {
  const auto expected = platform::environment_text("TANDREL_TEST_USER_LOCALE");
  if (!expected) GTEST_SKIP() << "run through CTest, which sets the locale of the test process";
  testing::ScopedEnv env;
  env.unset("TANDREL_LANG").set("LC_ALL", "C").set("LANG", *expected == "zh-CN" ? "en_US.UTF-8" : "zh_CN.UTF-8");
  EXPECT_EQ(platform::user_locale_name(), expected);
  EXPECT_EQ(detect_locale(), *expected) << "the user locale comes before the POSIX variables";
  env.set("TANDREL_LANG", *expected == "zh-CN" ? "en" : "zh");
  EXPECT_NE(detect_locale(), *expected) << "TANDREL_LANG overrides the user locale";
}

}  // namespace
}  // namespace tandrel
