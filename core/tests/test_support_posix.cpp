// The POSIX side of the test helpers: b3sum through the shell, root's unprivileged re-run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "tandrel/platform.hpp"
#include "scoped_env.hpp"
#include "test_support.hpp"

namespace tandrel::testing {

unsigned long process_id() { return static_cast<unsigned long>(::getpid()); }

fs::path temporary_base() { return fs::temp_directory_path(); }

std::string extended_text(const fs::path& path) { return path.string(); }

bool symlinks_available() { return true; }

std::uint64_t link_count(const fs::path& path) {
  struct stat st {};
  // EXPECT lets the function go on; on a failed stat the zeroed st gives 0.
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_nlink;
}

std::string file_index_text(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  char index[17];
  // Zero-padded to 16 upper-case digits to match the Windows form; for example, inode 255 gives
  // 00000000000000FF.
  std::snprintf(index, sizeof index, "%016llX", static_cast<unsigned long long>(st.st_ino));
  return index;
}

void set_environment_variable(const std::string& name, const std::optional<std::string>& value) {
  // A present value, even an empty one, overwrites the variable; nullopt removes it.
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

std::optional<std::string> environment_variable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? std::optional<std::string>(value) : std::nullopt;
}

std::string b3sum_of(const fs::path& file) {
  std::string quoted = "'";
  // Each ' becomes '\'' (close the quote, add an escaped quote, reopen it), so it's is passed as
  // 'it'\''s'.
  for (const char c : file.native()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  // --no-names prints only the hash; -- keeps a name that starts with - from being read as an
  // option.
  FILE* pipe = ::popen(("b3sum --no-names -- " + quoted).c_str(), "r");
  if (pipe == nullptr) return {};
  char line[256] = {};
  // Only the first line is read, at most 255 characters; when b3sum prints nothing, the result is
  // empty.
  std::string out = std::fgets(line, sizeof line, pipe) ? line : "";
  ::pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

void write_all(int fd, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // A write cut short by a signal is retried; any other error, or a zero write, stops silently.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void release_fifo_reader(const fs::path& fifo) {
  // O_NONBLOCK makes the open fail at once when no reader has the FIFO open, instead of blocking;
  // otherwise closing it gives the reader end-of-file.
  const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
}

bool running_as_root() { return ::geteuid() == 0; }

bool continue_unprivileged() {
  if (!running_as_root()) return true;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  char self[4096] = {};
  // readlink writes no terminator; the zeroed buffer and size - 1 keep self NUL-terminated.
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) {
    ADD_FAILURE() << "cannot find the test program";
    return false;
  }
  const pid_t child = ::fork();
  // The child runs only this test as user 65534; _exit(127) is reached only when execlp fails.
  if (child == 0) {
    ::execlp("setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", self, filter.c_str(),
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // The child's result becomes this test's expectation; false tells the caller to return without
  // running the body as root.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the unprivileged run of " << filter << " failed (exit status " << status << ")";
  return false;
}

namespace {
dev_t device_of(const fs::path& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}
}  // namespace

OtherVolumeDir::OtherVolumeDir() {
  // The first base where mkdtemp succeeds on a device other than the temporary folder's is kept.
  for (const char* base : {"/dev/shm", "/run/shm"}) {
    std::string templ = std::string(base) + "/tandrel-test-XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr) continue;
    if (device_of(templ) != device_of(fs::temp_directory_path())) {
      path_ = templ;
      return;
    }
    fs::remove(templ);
  }
}

OtherVolumeDir::~OtherVolumeDir() {
  std::error_code ec;
  if (!path_.empty()) fs::remove_all(path_, ec);
}

const char* name_of(BeneathWay way) { return way == BeneathWay::openat2 ? "openat2" : "one name at a time"; }

// The destructor always restores openat2, not the way in effect before construction.
UseBeneathWay::UseBeneathWay(BeneathWay way) { platform::use_openat2(way == BeneathWay::openat2); }

UseBeneathWay::~UseBeneathWay() { platform::use_openat2(true); }

}  // namespace tandrel::testing
