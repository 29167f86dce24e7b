// Shared helpers for the engine and command tests: temporary folders, files and SQL read-back.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>

#include "tandrel/link_swap.hpp"
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::testing {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with its contents at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const fs::path& child) const { return path_ / child; }

 private:
  fs::path path_;
};

// Writes `content` to `path`, creating its folders.
void write_file(const fs::path& path, std::string_view content);
std::string read_file(const fs::path& path);
// Writes the whole text to a descriptor (a child process's report to its parent).
void write_all(int fd, std::string_view text);
// Creates the folder and its parents.
void make_dirs(const fs::path& path);

// Runs a query on its own connection and gives every row, each column as text ("NULL" for NULL).
std::vector<std::vector<std::string>> query(const fs::path& db, const std::string& sql);
// Runs statements on its own connection; fails the test on an error.
void exec(const fs::path& db, const std::string& sql);

// The BLAKE3 hash of the file as Debian's b3sum prints it; empty when b3sum gives none.
std::string b3sum_of(const fs::path& file);

// Runs `work` on a thread of its own and waits for its end, at most `limit`. When it does not end
// in time, `release` is called to let it go on (for example by opening the other end of a FIFO it
// waits on), the thread is joined, and the answer is false.
bool finishes_within(std::chrono::milliseconds limit, const std::function<void()>& work,
                     const std::function<void()>& release);
// Opens the writing end of a FIFO and closes it again, which lets a reader waiting in open or
// read go on (it reads the end of the file).
void release_fifo_reader(const fs::path& fifo);

// The swap as the link run makes it: both files opened from the scan roots, then swapped.
Result<std::uint64_t> swap_within(const std::vector<fs::path>& roots, const fs::path& canonical, const fs::path& target,
                                  const SwapCheck& check = {});

// This process's id, for names no other test process uses.
unsigned long process_id();
// The folder that holds the TempDir folders.
fs::path temporary_base();

// The text the engine gives for an absolute path below a folder it resolved: the path itself
// on POSIX, its extended-length form (\\?\ in front, preferred separators) on Windows.
std::string extended_text(const fs::path& path);
// The file index the system gives the file: st_ino on POSIX, the index of
// GetFileInformationByHandle on Windows; 16 upper-case hexadecimal digits.
std::string file_index_text(const fs::path& path);
// How many names the file has (st_nlink; nNumberOfLinks on Windows).
std::uint64_t link_count(const fs::path& path);
// The display text of the system's canonical path of an existing path (what resolving gives).
std::string canonical_text(const fs::path& path);

// Whether tests can make symbolic links: not on Windows, where MinGW's library makes none (and
// Wine cannot follow the ones it makes), so cases built on links are POSIX-only.
bool symlinks_available();

// True when this process may bypass permission bits (root), so access-denied cases need
// another user.
bool running_as_root();

// For tests of access-denied cases. As root (as in CI), runs the current test again in a child
// process as the unprivileged user 65534 (setpriv), expects it to pass and gives false: the caller
// returns. Otherwise gives true: the caller goes on with the body in this process.
bool continue_unprivileged();

#ifndef _WIN32
// A folder on another volume than the temporary folder (a tmpfs), removed at the end; its path is
// empty when there is none.
class OtherVolumeDir {
 public:
  OtherVolumeDir();
  ~OtherVolumeDir();
  OtherVolumeDir(const OtherVolumeDir&) = delete;
  OtherVolumeDir& operator=(const OtherVolumeDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The two ways a path below a held folder is opened: in one openat2 call where the kernel has it,
// and one name at a time, as on a kernel without it. Cases that refuse links run under both.
enum class BeneathWay { openat2, by_names };
inline constexpr BeneathWay BENEATH_WAYS[] = {BeneathWay::openat2, BeneathWay::by_names};
const char* name_of(BeneathWay way);
// Opens below held folders the given way while it lives; openat2 again afterwards.
class UseBeneathWay {
 public:
  explicit UseBeneathWay(BeneathWay way);
  ~UseBeneathWay();
  UseBeneathWay(const UseBeneathWay&) = delete;
  UseBeneathWay& operator=(const UseBeneathWay&) = delete;
};
#endif

}  // namespace tandrel::testing

// The first statement of a test of POSIX behaviour only: errno numbers and texts, names that
// are bytes rather than text, a locale that only the environment gives. Windows has its own
// cases of the same rules in win32_*_test.cpp.
#ifdef _WIN32
#define TANDREL_POSIX_ONLY(why) GTEST_SKIP() << "POSIX only: " << why
#else
#define TANDREL_POSIX_ONLY(why) static_cast<void>(0)
#endif

// The first statement of a test built on symbolic links.
#define TANDREL_NEEDS_SYMLINKS()                                                            \
  do {                                                                                      \
    if (!::tandrel::testing::symlinks_available()) GTEST_SKIP() << "no symbolic links here"; \
  } while (false)

// The first statement of a test whose body must run without root's rights.
#define TANDREL_RUN_UNPRIVILEGED()                                  \
  do {                                                              \
    if (!::tandrel::testing::continue_unprivileged()) return;       \
  } while (false)

namespace tandrel::testing {

}  // namespace tandrel::testing
