// File hashes for a scan, file identities and the mapping of system errors.
#include "tandrel/hashing.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "tandrel/platform.hpp"
#include "tandrel/rooted_files.hpp"
#include "tandrel/page_contract.hpp"
#include "test_support.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using testing::query;
using testing::TempDir;
using testing::write_file;

using Rows = std::vector<std::vector<std::string>>;

std::string patterned(std::size_t size) {
  std::string data(size, '\0');
  // Each byte depends on its offset, and i / 65536 shifts the pattern once per 64 KiB block, so
  // equal offsets in different blocks differ; for example, i = 1 gives 7919 % 256 = 239.
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 7919 + i / 65536) % 256);
  return data;
}

// The scan reads every file as RootFolders::blake3_of does, through one buffer per thread; the
// digest or the error it gives is what the file's row or scan error says (the scan's tests).
class HashingTest : public ::testing::Test {
 protected:
  // Reads the file the way the scan does. It allocates one uninitialised buffer of exactly
  // HASH_CHUNK_SIZE bytes, hands it to roots.blake3_of, and turns the digest into hex with
  // digest_hex. An IoError is passed on unchanged, so tests can compare its text with
  // file_blake3's.
  std::expected<std::string, IoError> scan_read(const fs::path& path) const {
    const auto buffer = std::make_unique_for_overwrite<std::byte[]>(HASH_CHUNK_SIZE);
    auto digest = roots.blake3_of(path.string(), std::span(buffer.get(), HASH_CHUNK_SIZE));
    if (!digest) return std::unexpected(std::move(digest).error());
    return digest_hex(*digest);
  }

  TempDir tmp;
  // Members are built in declaration order: tmp first, then the comma expression creates the
  // folder before yielding its path, then roots is built from it. Reordering these would root
  // roots at a folder not yet made.
  const fs::path files = (testing::make_dirs(tmp / "files"), tmp / "files");
  const RootFolders roots{{files}};
};

TEST_F(HashingTest, HashesEqualB3sums) {
  // Around the read buffer's size, so a chunk boundary in the wrong place would show.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, HASH_CHUNK_SIZE - 1, HASH_CHUNK_SIZE, HASH_CHUNK_SIZE + 1,
                           3 * HASH_CHUNK_SIZE + 5, std::size_t{5} * 1024 * 1024 + 3}) {
    const auto file = files / ("f" + std::to_string(size) + ".bin");
    write_file(file, patterned(size));
    // The external b3sum tool is the reference. A 64-character result is a 32-byte digest in hex;
    // anything shorter means the tool gave nothing, and the assertion stops the size loop there.
    const std::string expected = testing::b3sum_of(file);
    ASSERT_EQ(expected.size(), 64u) << "b3sum gave no hash for " << file;

    // Both the path-based hash and the scan's buffered read must match the same reference for
    // every size.
    const auto by_path = file_blake3(file);
    ASSERT_TRUE(by_path) << format_core_error(CoreError(by_path.error()));
    EXPECT_EQ(*by_path, expected) << "size " << size;
    const auto by_scan = scan_read(file);
    ASSERT_TRUE(by_scan) << format_core_error(CoreError(by_scan.error()));
    EXPECT_EQ(*by_scan, expected) << "size " << size;
  }
}

TEST_F(HashingTest, EmptyFileHashesToTheDigestOfNothing) {
  write_file(files / "empty", "");
  EXPECT_EQ(scan_read(files / "empty").value(), "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
}

// The texts of the scan errors of files that cannot be read.
TEST_F(HashingTest, UnopenableOrUnreadablePathsGiveTheirErrorTexts) {
  TANDREL_POSIX_ONLY("errno numbers and texts");
  const auto vanished = files / "vanished.jpg";
  const auto folder = files / "a folder.jpg";
  testing::make_dirs(folder);  // never read
  // A missing path carries the OS text for ENOENT. A folder is refused by type before any read,
  // with its own "not a regular file" text.
  const std::pair<fs::path, std::string> cases[] = {
      {vanished, platform::system_message(ENOENT)},
      {folder, "not a regular file: " + folder.string()},
  };
  for (const auto& [path, text] : cases) {
    // Each case runs through both read routes, which must give the identical formatted text.
    for (const auto& read : {file_blake3(path), scan_read(path)}) {
      ASSERT_FALSE(read) << path;
      EXPECT_EQ(format_core_error(CoreError(read.error())), text) << path;
    }
  }
  // Pins the format of system_message: the system's text followed by " (os error N)", which the
  // texts above rely on.
  EXPECT_EQ(platform::system_message(ENOENT), "No such file or directory (os error 2)");
}

TEST_F(HashingTest, FileWithoutReadPermissionGivesPermissionDenied) {
  TANDREL_RUN_UNPRIVILEGED();
  const auto file = files / "locked.jpg";
  write_file(file, "content nobody may read");
  // Mode 0 clears every permission bit, so opening fails with EACCES (13) for a process that
  // cannot override file modes.
  ASSERT_EQ(::chmod(file.string().c_str(), 0), 0);
  for (const auto& read : {file_blake3(file), scan_read(file)}) {
    ASSERT_FALSE(read);
    EXPECT_EQ(format_core_error(CoreError(read.error())), "Permission denied (os error 13)");
  }
}

// ---- identities -----------------------------------------------------------------------------

std::string upper_hex(unsigned long long value, int digits) {
  char buffer[32];
  // The width comes from digits and the result is zero-padded upper-case hex; upper_hex(0x1a2b, 8)
  // gives "00001A2B". Wider values are not cut to the width.
  std::snprintf(buffer, sizeof buffer, "%0*llX", digits, value);
  return buffer;
}

TEST(FileIdentityTest, HardLinksShareAnIdentityCopiesOnlyTheirVolume) {
  TANDREL_NEEDS_SYMLINKS();
  TempDir tmp;
  write_file(tmp / "a.jpg", "same bytes");
  write_file(tmp / "copy.jpg", "same bytes");
  fs::create_hard_link(tmp / "a.jpg", tmp / "sub-link.jpg");
  fs::create_symlink(tmp / "a.jpg", tmp / "symlink.jpg");

  // The hard link and the path through the symlink must give the same identity as a.jpg. The copy,
  // with equal bytes, shares only the volume key.
  const auto a = file_identity(tmp / "a.jpg");
  const auto link = file_identity(tmp / "sub-link.jpg");
  const auto through_symlink = file_identity(tmp / "symlink.jpg");
  const auto copy = file_identity(tmp / "copy.jpg");
  ASSERT_TRUE(a && link && through_symlink && copy);
  EXPECT_EQ(*a, *link);
  EXPECT_EQ(*a, *through_symlink);
  EXPECT_EQ(a->volume_key, copy->volume_key);
  EXPECT_NE(a->file_index, copy->file_index);
  EXPECT_NE(*a, *copy);

  // The texts: st_dev folded to 32 bits and st_ino, upper-case and zero-padded.
  struct stat st{};
  ASSERT_EQ(::stat((tmp / "a.jpg").string().c_str(), &st), 0);
  const auto dev = static_cast<unsigned long long>(st.st_dev);
  // Worked fold: for st_dev 0x100000002, dev >> 32 is 0x1, the XOR gives 0x100000003, and the mask
  // keeps 0x00000003, shown as "00000003".
  EXPECT_EQ(a->volume_key, upper_hex((dev ^ (dev >> 32)) & 0xFFFFFFFFull, 8));
  EXPECT_EQ(a->file_index, upper_hex(static_cast<unsigned long long>(st.st_ino), 16));
  EXPECT_EQ(a->volume_key.size(), 8u);
  EXPECT_EQ(a->file_index.size(), 16u);
  EXPECT_EQ(a->file_index.find_first_not_of("0123456789ABCDEF"), std::string::npos);
}

TEST(FileIdentityTest, TextsAreZeroPaddedUpperCaseHex) {
  const struct {
    std::uint32_t volume;
    std::uint64_t index;
    const char* volume_key;
    const char* file_index;
  } cases[] = {
      {0, 0, "00000000", "0000000000000000"},
      {0x1a2b, 0x10, "00001A2B", "0000000000000010"},
      {0xFFFFFFFFu, 0xFFFFFFFFFFFFFFFFull, "FFFFFFFF", "FFFFFFFFFFFFFFFF"},
      {0x80000001u, 0xFEDCBA9876543210ull, "80000001", "FEDCBA9876543210"},
  };
  for (const auto& c : cases) {
    // file_identity_texts formats a given volume and index exactly as file_identity does, so these
    // fixed cases pin padding and case without touching the disk.
    EXPECT_EQ(file_identity_texts(c.volume, c.index), (FileIdentity{c.volume_key, c.file_index}));
  }
}

TEST(FileIdentityTest, AnotherFileSystemHasAnotherVolumeKey) {
  struct stat shm{}, tmp_st{};
  TempDir tmp;
  // The test needs two distinct devices: it skips when /dev/shm is missing, cannot be read, or
  // shares st_dev with the temp folder.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(tmp.path().string().c_str(), &tmp_st) != 0 || shm.st_dev == tmp_st.st_dev) {
    GTEST_SKIP() << "/dev/shm is not a file system of its own here";
  }
  // The process id keeps runs in parallel processes from sharing a name; the file is removed
  // before the assertions so a failure leaves nothing behind.
  const fs::path other = "/dev/shm/tandrel-identity-" + std::to_string(::getpid());
  write_file(other, "x");
  write_file(tmp / "here", "x");
  const auto a = file_identity(other);
  const auto b = file_identity(tmp / "here");
  fs::remove(other);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->volume_key, b->volume_key);
}

TEST(FileIdentityTest, MissingFileIsAMessageNamingTheCodeAndPath) {
  TempDir tmp;
  const auto identity = file_identity(tmp / "gone.jpg");
  ASSERT_FALSE(identity);
  EXPECT_EQ(to_command_error(identity.error()),
            (CommandError{"generic", std::string(os_error_word()) + "2 for " + (tmp / "gone.jpg").string()}));
}

TEST(FileIdentityTest, UnreadableFileIsPermissionDenied) {
  TANDREL_RUN_UNPRIVILEGED();
  TempDir tmp;
  write_file(tmp / "secret.jpg", "x");
  ASSERT_EQ(::chmod((tmp / "secret.jpg").string().c_str(), 0), 0);
  const auto identity = file_identity(tmp / "secret.jpg");
  ASSERT_FALSE(identity);
  EXPECT_EQ(to_command_error(identity.error()),
            (CommandError{"permission", "permission denied: " + (tmp / "secret.jpg").string()}));
}

// Shows the classes map_windows_error sorts errors into. EACCES and EPERM become permission;
// EBUSY, ETXTBSY and EAGAIN become locked; every other code, including 0, is generic "OS error N
// for path".
TEST(MapWindowsErrorTest, ClassesOfSystemErrors) {
  TANDREL_POSIX_ONLY("errno numbers");
  struct Case {
    int code;
    CommandError expected;
  };
  const fs::path path = "/s/WeChat Files/a/FileStorage/File/x.jpg";
  const std::string text = path.string();
  const Case cases[] = {
      {EACCES, {"permission", "permission denied: " + text}},
      {EPERM, {"permission", "permission denied: " + text}},
      {EBUSY, {"locked", "file locked: " + text}},
      {ETXTBSY, {"locked", "file locked: " + text}},
      {EAGAIN, {"locked", "file locked: " + text}},
      {ENOENT, {"generic", "OS error 2 for " + text}},
      {EXDEV, {"generic", "OS error 18 for " + text}},
      {0, {"generic", "OS error 0 for " + text}},
  };
  for (const auto& c : cases) EXPECT_EQ(to_command_error(map_windows_error(path, platform::Error::os(c.code, "open"))), c.expected) << c.code;

  // Beyond the page codes, the CoreError kinds themselves are checked for one code of each class.
  EXPECT_TRUE(map_windows_error(path, platform::Error::os(EACCES, "open")).is<error_kind::PermissionDenied>());
  EXPECT_TRUE(map_windows_error(path, platform::Error::os(EBUSY, "open")).is<error_kind::FileLocked>());
  EXPECT_TRUE(map_windows_error(path, platform::Error::os(ENOENT, "open")).is<error_kind::OsFailure>());
  // A path that is not valid text is shown with U+FFFD.
  EXPECT_EQ(format_core_error(map_windows_error("/s/bad\xFF.jpg", platform::Error::os(EBUSY, "open"))), "file locked: /s/bad\xEF\xBF\xBD.jpg");
}

}  // namespace
}  // namespace tandrel
