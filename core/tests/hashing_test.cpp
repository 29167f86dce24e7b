// File hashes for a scan, file identities and the mapping of system errors.
#include "tandrel/hashing.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "tandrel/platform.hpp"
#include "tandrel/page_contract.hpp"
#include "test_support.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using testing::query;
using testing::TempDir;
using testing::write_file;

using Rows = std::vector<std::vector<std::string>>;

// A store with one running scan; files get rows as the scan worker inserts them.
class HashingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_store(db);
    ASSERT_TRUE(opened) << format_core_error(opened.error());
    store.emplace(std::move(*opened));
    ASSERT_TRUE(insert_scan_row(*store, tmp.path().string(), 1));
    scan_id = last_insert_rowid(*store);
  }

  std::int64_t file_row(const fs::path& path, std::int64_t size) {
    const auto inserted = insert_file_row(*store, scan_id, path.string(), size, std::nullopt, std::nullopt, 0);
    EXPECT_TRUE(inserted) << format_core_error(inserted.error());
    return last_insert_rowid(*store);
  }

  Rows hash_columns(std::int64_t file_id) {
    return query(db, "SELECT hashed, blake3 FROM files WHERE id = " + std::to_string(file_id));
  }
  Rows scan_errors() { return query(db, "SELECT scan_id, path, message FROM scan_errors ORDER BY id"); }

  TempDir tmp;
  fs::path db = tmp / "data" / "tandrel.sqlite";
  std::optional<Store> store;
  std::int64_t scan_id = 0;
};

std::string patterned(std::size_t size) {
  std::string data(size, '\0');
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 7919 + i / 65536) % 256);
  return data;
}

TEST_F(HashingTest, HashesEqualB3sumsAndAreStoredInTheRow) {
  // Around the read buffer's size, so a chunk boundary in the wrong place would show.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, HASH_CHUNK_SIZE - 1, HASH_CHUNK_SIZE, HASH_CHUNK_SIZE + 1,
                           3 * HASH_CHUNK_SIZE + 5, std::size_t{5} * 1024 * 1024 + 3}) {
    const auto file = tmp / "files" / ("f" + std::to_string(size) + ".bin");
    write_file(file, patterned(size));
    const std::string expected = testing::b3sum_of(file);
    ASSERT_EQ(expected.size(), 64u) << "b3sum gave no hash for " << file;

    const auto id = file_row(file, static_cast<std::int64_t>(size));
    const auto hash = hash_file(*store, scan_id, id, file, format_core_error);
    ASSERT_TRUE(hash) << format_core_error(hash.error());
    ASSERT_TRUE(hash->has_value()) << "size " << size;
    EXPECT_EQ(**hash, expected) << "size " << size;
    EXPECT_EQ(hash_columns(id), (Rows{{"1", expected}})) << "size " << size;
  }
  EXPECT_TRUE(scan_errors().empty());
}

TEST_F(HashingTest, EmptyFileHashesToTheDigestOfNothing) {
  write_file(tmp / "empty", "");
  const auto hash = hash_file(*store, scan_id, file_row(tmp / "empty", 0), tmp / "empty", format_core_error);
  ASSERT_TRUE(hash && hash->has_value());
  EXPECT_EQ(**hash, "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
}

TEST_F(HashingTest, UnopenableOrUnreadablePathsBecomeOneScanErrorEach) {
  TANDREL_POSIX_ONLY("errno numbers and texts");
  const auto vanished = tmp / "files" / "vanished.jpg";
  testing::make_dirs(tmp / "files" / "a folder.jpg");  // never read
  for (const fs::path& path : {vanished, tmp / "files" / "a folder.jpg"}) {
    const auto id = file_row(path, 10);
    const auto hash = hash_file(*store, scan_id, id, path, format_core_error);
    ASSERT_TRUE(hash) << format_core_error(hash.error());
    EXPECT_FALSE(hash->has_value()) << path;
    EXPECT_EQ(hash_columns(id), (Rows{{"0", "NULL"}})) << path;
  }
  const std::string folder = (tmp / "files" / "a folder.jpg").string();
  EXPECT_EQ(scan_errors(), (Rows{{std::to_string(scan_id), vanished.string(), platform::system_message(ENOENT)},
                                 {std::to_string(scan_id), folder, "not a regular file: " + folder}}));
  EXPECT_EQ(platform::system_message(ENOENT), "No such file or directory (os error 2)");
}

TEST_F(HashingTest, FileWithoutReadPermissionGivesAScanErrorAndNoHash) {
  TANDREL_RUN_UNPRIVILEGED();
  const auto file = tmp / "files" / "locked.jpg";
  write_file(file, "content nobody may read");
  ASSERT_EQ(::chmod(file.string().c_str(), 0), 0);
  const auto id = file_row(file, 23);
  const auto hash = hash_file(*store, scan_id, id, file, format_core_error);
  ASSERT_TRUE(hash) << format_core_error(hash.error());
  EXPECT_FALSE(hash->has_value());
  EXPECT_EQ(hash_columns(id), (Rows{{"0", "NULL"}}));
  EXPECT_EQ(scan_errors(), (Rows{{std::to_string(scan_id), file.string(), "Permission denied (os error 13)"}}));
}

TEST_F(HashingTest, DatabaseFailuresAreReturned) {
  write_file(tmp / "a.jpg", "abc");
  testing::exec(db, "CREATE TRIGGER refuse_hash BEFORE UPDATE ON files BEGIN SELECT RAISE(ABORT, 'no hashes'); END;");
  const auto hashed = hash_file(*store, scan_id, file_row(tmp / "a.jpg", 3), tmp / "a.jpg", format_core_error);
  ASSERT_FALSE(hashed);
  EXPECT_TRUE(hashed.error().is<error_kind::Sqlite>());
  EXPECT_EQ(format_core_error(hashed.error()), "no hashes");

  // The error row of an unreadable file cannot be written for a scan that has no row.
  const auto orphan = hash_file(*store, scan_id + 100, 1, tmp / "missing.jpg", format_core_error);
  ASSERT_FALSE(orphan);
  EXPECT_TRUE(orphan.error().is<error_kind::Sqlite>());
  EXPECT_TRUE(scan_errors().empty());
}

// ---- identities -----------------------------------------------------------------------------

std::string upper_hex(unsigned long long value, int digits) {
  char buffer[32];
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
    EXPECT_EQ(file_identity_texts(c.volume, c.index), (FileIdentity{c.volume_key, c.file_index}));
  }
}

TEST(FileIdentityTest, AnotherFileSystemHasAnotherVolumeKey) {
  struct stat shm{}, tmp_st{};
  TempDir tmp;
  if (::stat("/dev/shm", &shm) != 0 || ::stat(tmp.path().string().c_str(), &tmp_st) != 0 || shm.st_dev == tmp_st.st_dev) {
    GTEST_SKIP() << "/dev/shm is not a file system of its own here";
  }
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

  EXPECT_TRUE(map_windows_error(path, platform::Error::os(EACCES, "open")).is<error_kind::PermissionDenied>());
  EXPECT_TRUE(map_windows_error(path, platform::Error::os(EBUSY, "open")).is<error_kind::FileLocked>());
  EXPECT_TRUE(map_windows_error(path, platform::Error::os(ENOENT, "open")).is<error_kind::OsFailure>());
  // A path that is not valid text is shown with U+FFFD.
  EXPECT_EQ(format_core_error(map_windows_error("/s/bad\xFF.jpg", platform::Error::os(EBUSY, "open"))), "file locked: /s/bad\xEF\xBF\xBD.jpg");
}

}  // namespace
}  // namespace tandrel
