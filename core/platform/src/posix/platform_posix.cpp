// POSIX implementation of the platform layer.
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <pthread.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "tandrel/platform.hpp"

namespace tandrel::platform {

// ---- errors ---------------------------------------------------------------------------------

std::string system_message(int os_code) {
  char buffer[2048];
  // GNU strerror_r returns the text, which may or may not live in the buffer.
  const char* text = strerror_r(os_code, buffer, sizeof buffer);
  std::string message = text ? text : "Unknown error";
  while (!message.empty() && (message.back() == ' ' || message.back() == '\n' || message.back() == '\r' ||
                              message.back() == '\t')) {
    message.pop_back();
  }
  message += " (os error " + std::to_string(os_code) + ")";
  return message;
}

ErrorClass classify_error(const Error& error) {
  if (!error.is(Error::Kind::os)) return ErrorClass::Other;
  switch (error.code) {
    case EACCES:
    case EPERM:
      return ErrorClass::AccessDenied;
    case EBUSY:
    case ETXTBSY:
    case EAGAIN:  // a mandatory lock held by another process
      return ErrorClass::Locked;
    default:
      return ErrorClass::Other;
  }
}

bool is_not_found(const Error& error) {
  return error.is(Error::Kind::os) && (error.code == ENOENT || error.code == ENOTDIR);
}

bool is_name_taken(const Error& error) { return error.is(Error::Kind::os) && error.code == EEXIST; }

// ---- texts ----------------------------------------------------------------------------------

std::string display_text(const Path& path) { return sanitize_utf8(path.native()); }

Path path_from_text(std::string_view text) { return Path(std::string(text)); }

bool is_exact_text(std::string_view text, const Path& path) { return text == path.native(); }

std::string narrow_path_text(const Path& path) { return path.native(); }

std::optional<std::string> environment_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

// ---- clock ----------------------------------------------------------------------------------

TimePoint precise_now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::seconds(now.tv_sec) +
                                                                   std::chrono::nanoseconds(now.tv_nsec)));
}

// ---- files ----------------------------------------------------------------------------------

// st_dev folded to the 32 bits of a volume serial number.
static Identity identity_of(const struct stat& st) {
  const auto dev = static_cast<std::uint64_t>(st.st_dev);
  return Identity{static_cast<std::uint32_t>(dev ^ (dev >> 32)), static_cast<std::uint64_t>(st.st_ino)};
}

static TimePoint time_of(const timespec& time) {
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::seconds(time.tv_sec) +
                                                                   std::chrono::nanoseconds(time.tv_nsec)));
}

static Metadata from_stat(const struct stat& st) {
  Metadata m;
  m.identity = identity_of(st);
  m.link_count = static_cast<std::uint64_t>(st.st_nlink);
  m.is_directory = S_ISDIR(st.st_mode);
  m.is_link = S_ISLNK(st.st_mode);
  m.size = static_cast<std::uint64_t>(st.st_size);
  m.last_write = time_of(st.st_mtim);
  return m;
}

Expected<Metadata> metadata(const Path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(Error::os(errno, "stat"));
  return from_stat(st);
}

Expected<Metadata> link_metadata(const Path& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(Error::os(errno, "lstat"));
  return from_stat(st);
}

namespace {
int descriptor(std::intptr_t handle) { return static_cast<int>(handle); }
}  // namespace

void ReadFile::close() {
  if (handle_ >= 0) {
    ::close(descriptor(handle_));
    handle_ = -1;
  }
}

Expected<std::size_t> ReadFile::read(std::span<std::byte> buffer) {
  for (;;) {
    const ssize_t n = ::read(descriptor(handle_), buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EPIPE) return 0;
    return std::unexpected(Error::os(errno, "read"));
  }
}

Expected<ReadFile::Identity> ReadFile::identity() const {
  struct stat st{};
  if (::fstat(descriptor(handle_), &st) != 0) return std::unexpected(Error::os(errno, "fstat"));
  return identity_of(st);
}

Expected<FileFacts> ReadFile::facts() const {
  struct stat st{};
  if (::fstat(descriptor(handle_), &st) != 0) return std::unexpected(Error::os(errno, "fstat"));
  return FileFacts{static_cast<std::uint64_t>(st.st_size), time_of(st.st_mtim), time_of(st.st_ctim),
                   identity_of(st), static_cast<std::uint64_t>(st.st_nlink)};
}

Expected<void> ReadFile::rewind() {
  if (::lseek(descriptor(handle_), 0, SEEK_SET) != 0) return std::unexpected(Error::os(errno, "lseek"));
  return {};
}

namespace {

// O_NONBLOCK: opening a FIFO without a writer would wait for one, and a device may wait too.
// On a regular file it changes nothing.
constexpr int READ_FLAGS = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
constexpr int FOLDER_FLAGS = O_RDONLY | O_CLOEXEC | O_DIRECTORY;

// A descriptor that is a regular file, else the error with the descriptor closed.
Expected<int> regular_only(int fd) {
  struct stat st{};
  const bool read = ::fstat(fd, &st) == 0;
  if (read && S_ISREG(st.st_mode)) return fd;
  const Error error = read ? Error::not_regular("open") : Error::os(errno, "fstat");
  ::close(fd);
  return std::unexpected(error);
}

int open_retrying(int dir, const char* name, int flags) {
  int fd = -1;
  do {
    fd = ::openat(dir, name, flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Whether the kernel has openat2 (Linux 5.6); asked once.
bool has_openat2() {
  static const bool known = [] {
    open_how how{};
    how.flags = O_RDONLY | O_CLOEXEC | O_DIRECTORY;
    const long fd = ::syscall(SYS_openat2, AT_FDCWD, "/", &how, sizeof how);
    if (fd >= 0) ::close(static_cast<int>(fd));
    return fd >= 0;
  }();
  return known;
}

// A name below the folder opened in one call, no link followed on the way; ELOOP and EXDEV
// (a link met, a way out of the folder) are refused.
Expected<int> open_beneath_at_once(int dir, const Path& relative, int flags) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_NOFOLLOW);
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  long fd = -1;
  do {
    fd = ::syscall(SYS_openat2, dir, relative.c_str(), &how, sizeof how);
  } while (fd < 0 && (errno == EINTR || errno == EAGAIN));
  if (fd < 0) return std::unexpected(errno == ELOOP || errno == EXDEV ? Error::link("openat2") : Error::os(errno, "openat2"));
  return static_cast<int>(fd);
}

// What a failed open of `name` in the folder `at` with O_NOFOLLOW gave: a link is refused, also
// where asking for a folder makes it fail with ENOTDIR instead of ELOOP.
Error refusal_of(int at, const char* name, const Error& error) {
  if (error.code == ELOOP) return Error::link(error.call);
  struct stat st{};
  if (error.code == ENOTDIR && ::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
    return Error::link(error.call);
  }
  return error;
}

// The same one name at a time: each folder on the way opened with O_NOFOLLOW, the last name with
// `flags`.
Expected<int> open_beneath_by_names(int dir, const Path& relative, int flags) {
  int at = dir;
  auto name = relative.begin();
  for (;;) {
    const bool last = std::next(name) == relative.end();
    const int fd = open_retrying(at, name->c_str(), (last ? flags : FOLDER_FLAGS) | O_NOFOLLOW);
    const Error error = fd < 0 ? refusal_of(at, name->c_str(), Error::os(errno, "openat")) : Error{};
    if (at != dir) ::close(at);
    if (fd < 0) return std::unexpected(error);
    if (last) return fd;
    at = fd;
    ++name;
  }
}

// Whether names below a held folder are opened with openat2 where the kernel has it.
std::atomic<bool> openat2_in_use{true};

// Names only: a root, "." or ".." could lead out of the folder.
bool is_plain_relative(const Path& relative) {
  if (relative.empty() || relative.has_root_path()) return false;
  for (const Path& name : relative) {
    if (name.empty() || name == "." || name == "..") return false;
  }
  return true;
}

Expected<int> open_beneath(int dir, const Path& relative, int flags) {
  if (!is_plain_relative(relative)) return std::unexpected(Error::link("openat"));
  if (!has_openat2() || !openat2_in_use.load(std::memory_order_relaxed)) return open_beneath_by_names(dir, relative, flags);
  auto opened = open_beneath_at_once(dir, relative, flags);
  // A link on the way fails with ELOOP; one at the end of a folder's path with ENOTDIR.
  if (!opened && opened.error().code == ENOTDIR) return std::unexpected(refusal_of(dir, relative.c_str(), opened.error()));
  return opened;
}

}  // namespace

void use_openat2(bool use) { openat2_in_use.store(use, std::memory_order_relaxed); }

Expected<ReadFile> open_for_read(const Path& path) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), READ_FLAGS);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(Error::os(errno, "open"));
  const auto regular = regular_only(fd);
  if (!regular) return std::unexpected(regular.error());
  return ReadFile(*regular);
}

// ---- folders held open ----------------------------------------------------------------------

void Folder::close() {
  if (handle_ >= 0) {
    ::close(descriptor(handle_));
    handle_ = -1;
  }
}

Expected<Folder> open_folder(const Path& path) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), FOLDER_FLAGS);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(Error::os(errno, "open"));
  return Folder(fd);
}

Expected<Folder> open_folder_beneath(const Folder& base, const Path& relative) {
  const auto fd = open_beneath(descriptor(base.handle_), relative, FOLDER_FLAGS);
  if (!fd) return std::unexpected(fd.error());
  return Folder(*fd);
}

Expected<ReadFile> open_for_read_beneath(const Folder& base, const Path& relative) {
  const auto fd = open_beneath(descriptor(base.handle_), relative, READ_FLAGS);
  if (!fd) return std::unexpected(fd.error());
  const auto regular = regular_only(*fd);
  if (!regular) return std::unexpected(regular.error());
  return ReadFile(*regular);
}

Expected<Metadata> entry_metadata(const Folder& folder, const Path& name) {
  struct stat st{};
  if (::fstatat(descriptor(folder.handle_), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(Error::os(errno, "fstatat"));
  return from_stat(st);
}

Expected<void> link_beneath(const ReadFile& file, const Folder& file_folder, const Path& file_name,
                                      const Folder& folder, const Path& new_name) {
  // Linking the open descriptor itself (AT_EMPTY_PATH) needs a privilege; the name is linked as
  // it stands, a link as itself, and the caller checks what the new name is.
  (void)file;
  if (::linkat(descriptor(file_folder.handle_), file_name.c_str(), descriptor(folder.handle_), new_name.c_str(), 0) != 0) {
    return std::unexpected(Error::os(errno, "linkat"));
  }
  return {};
}

Expected<void> rename_beneath(const Folder& folder, const Path& from, const Path& to) {
  const int dir = descriptor(folder.handle_);
  if (::renameat(dir, from.c_str(), dir, to.c_str()) != 0) return std::unexpected(Error::os(errno, "renameat"));
  return {};
}

Expected<void> delete_beneath(const Folder& folder, const Path& name) {
  if (::unlinkat(descriptor(folder.handle_), name.c_str(), 0) != 0) return std::unexpected(Error::os(errno, "unlinkat"));
  return {};
}

namespace {

// Lists the open folder and closes it.
DirectoryListing list_open_folder(DIR* dir, const Path& folder) {
  DirectoryListing listing;
  for (;;) {
    errno = 0;  // readdir tells the end from an error only through errno
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) listing.read_error = Error::os(errno, "readdir");
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Relative to the open folder: no lookup of the folder's own path per entry.
    struct stat st{};
    ListedEntry listed{folder / Path(std::string(name)), std::unexpected(Error{})};
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      listed.metadata = from_stat(st);
    } else {
      listed.metadata = std::unexpected(Error::os(errno, "fstatat"));
    }
    listing.entries.push_back(std::move(listed));
  }
  ::closedir(dir);
  return listing;
}

}  // namespace

Expected<DirectoryListing> read_directory(const Path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return std::unexpected(Error::os(errno, "opendir"));
  return list_open_folder(dir, folder);
}


Expected<void> create_hard_link(const Path& link_path, const Path& existing_path) {
  // Linux's link(2) would link a symbolic link itself; the new name must share the data of the
  // file the existing name leads to, as POSIX specifies.
  if (::linkat(AT_FDCWD, existing_path.c_str(), AT_FDCWD, link_path.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    return std::unexpected(Error::os(errno, "linkat"));
  }
  return {};
}

Expected<void> rename_replacing(const Path& from, const Path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(Error::os(errno, "rename"));
  return {};
}

Expected<void> delete_file(const Path& path) {
  if (::unlink(path.c_str()) != 0) return std::unexpected(Error::os(errno, "unlink"));
  return {};
}

std::optional<Path> canonical_path(const Path& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  Path result(resolved);
  std::free(resolved);
  return result;
}

Expected<void> create_directories(const Path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return std::unexpected(Error::os(ec.value(), "mkdir"));
  // create_directories reports success for an existing non-folder in some cases; check.
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(Error::os(errno, "stat"));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(Error::os(EEXIST, "mkdir"));
  return {};
}

Expected<void> create_private_directory(const Path& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(Error::os(errno, "mkdir"));
  return {};
}

Expected<void> create_private_file(const Path& path) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(Error::os(errno, "open"));
  ::close(fd);
  return {};
}

Expected<void> make_private(const Path& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? Expected<void>() : std::unexpected(Error::os(errno, "lstat"));
  if (S_ISLNK(st.st_mode) || st.st_uid != ::geteuid()) return {};
  // The user's own rights stay as they are (a read-only database stays read-only).
  const mode_t mode = st.st_mode & 07700;
  if ((st.st_mode & 07777) != mode && ::fchmodat(AT_FDCWD, path.c_str(), mode, 0) != 0) return std::unexpected(Error::os(errno, "fchmodat"));
  return {};
}

Expected<bool> is_private_directory(const Path& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(Error::os(errno, "lstat"));
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

FileLock::FileLock(FileLock&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(descriptor(handle_));
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

FileLock::~FileLock() {
  if (handle_ >= 0) ::close(descriptor(handle_));  // closing the last descriptor ends the lock
}

// flock locks belong to the open file description, so two opens conflict even in one process,
// and a process that ends for any reason lets go of its locks.
Expected<bool> FileLock::try_lock_exclusive() {
  for (;;) {
    if (::flock(descriptor(handle_), LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EWOULDBLOCK) return false;
    if (errno != EINTR) return std::unexpected(Error::os(errno, "flock"));
  }
}

Expected<bool> FileLock::try_lock_shared() {
  for (;;) {
    if (::flock(descriptor(handle_), LOCK_SH | LOCK_NB) == 0) return true;
    if (errno == EWOULDBLOCK) return false;
    if (errno != EINTR) return std::unexpected(Error::os(errno, "flock"));
  }
}

Expected<void> FileLock::lock_shared() {
  for (;;) {
    if (::flock(descriptor(handle_), LOCK_SH) == 0) return {};
    if (errno != EINTR) return std::unexpected(Error::os(errno, "flock"));
  }
}

Expected<FileLock> open_lock_file(const Path& path) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(Error::os(errno, "open"));
  return FileLock(fd);
}

// ---- user environment -----------------------------------------------------------------------

std::optional<std::string> user_locale_name() { return std::nullopt; }

std::optional<Path> roaming_app_data_folder() {
  // A relative value is invalid by the XDG rules and would follow the working folder.
  if (auto xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/') return Path(xdg);
  if (auto home = std::getenv("HOME"); home != nullptr && *home != '\0') return Path(home) / ".local" / "share";
  return std::nullopt;
}

Path temporary_folder() {
  std::error_code ec;
  Path folder = std::filesystem::temp_directory_path(ec);
  return ec ? Path("/tmp") : folder;
}

std::optional<Path> local_app_data_folder() {
  if (auto xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && *xdg == '/') return Path(xdg);
  if (auto home = std::getenv("HOME"); home != nullptr && *home != '\0') return Path(home) / ".cache";
  return std::nullopt;
}

// ---- process --------------------------------------------------------------------------------

void fail_fast(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

// ---- threads --------------------------------------------------------------------------------

unsigned usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  return static_cast<unsigned>(CPU_COUNT(&set));
}

Expected<void> run_on_new_thread(std::size_t stack_bytes, const std::function<void()>& work) {
  pthread_attr_t attributes;
  if (const int error = pthread_attr_init(&attributes); error != 0) return std::unexpected(Error::os(error, "pthread_attr_init"));
  int error = pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_t thread{};
  if (error == 0) {
    error = pthread_create(
        &thread, &attributes,
        [](void* argument) -> void* {
          (*static_cast<const std::function<void()>*>(argument))();
          return nullptr;
        },
        const_cast<std::function<void()>*>(&work));
  }
  pthread_attr_destroy(&attributes);
  if (error != 0) return std::unexpected(Error::os(error, "pthread_create"));
  if (const int joined = pthread_join(thread, nullptr); joined != 0) return std::unexpected(Error::os(joined, "pthread_join"));
  return {};
}

}  // namespace tandrel::platform
