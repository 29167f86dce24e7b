// Win32 access rights: folders only the current user may use, and the instance lock.
#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <vector>

#include "win32/win32.hpp"

namespace tandrel::platform {

namespace {

using win32::as_handle;
using win32::Handle;

struct LocalFreer {
  void operator()(void* memory) const { LocalFree(memory); }
};
template <typename T>
using LocalMemory = std::unique_ptr<T, LocalFreer>;

// The SID of the user this process runs as, in the token's own buffer.
std::expected<std::vector<unsigned char>, DWORD> current_user() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return std::unexpected(GetLastError());
  const Handle token(raw);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
    return std::unexpected(GetLastError());
  }
  return buffer;
}

PSID sid_of(std::vector<unsigned char>& token_user) { return reinterpret_cast<TOKEN_USER*>(token_user.data())->User.Sid; }

// Owned by the current user, who alone has full access, for the object and all it will hold; no
// rights are inherited from the folder above.
std::expected<LocalMemory<void>, DWORD> private_security_descriptor() {
  auto user = current_user();
  if (!user) return std::unexpected(user.error());
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(sid_of(*user), &text)) return std::unexpected(GetLastError());
  const LocalMemory<wchar_t> sid(text);
  const std::wstring sddl = L"O:" + std::wstring(sid.get()) + L"D:P(A;OICI;FA;;;" + sid.get() + L")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    return std::unexpected(GetLastError());
  }
  return LocalMemory<void>(descriptor);
}

// The long-path form of a name and the attributes that make what is created there private.
struct PrivateCreation {
  std::wstring name;
  LocalMemory<void> descriptor;
  SECURITY_ATTRIBUTES attributes;
};

std::expected<PrivateCreation, DWORD> private_creation(const Path& path) {
  auto name = win32::system_path(path);
  if (!name) return std::unexpected(name.error());
  auto descriptor = private_security_descriptor();
  if (!descriptor) return std::unexpected(descriptor.error());
  const SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), descriptor->get(), FALSE};
  return PrivateCreation{std::move(*name), std::move(*descriptor), attributes};
}

}  // namespace

Expected<void> create_private_directory(const Path& path) {
  auto creation = private_creation(path);
  if (!creation) return std::unexpected(Error::os(static_cast<int>(creation.error()), "ConvertStringSecurityDescriptorToSecurityDescriptorW"));
  if (!CreateDirectoryW(creation->name.c_str(), &creation->attributes) && GetLastError() != ERROR_ALREADY_EXISTS) {
    return std::unexpected(Error::os(static_cast<int>(GetLastError()), "CreateDirectoryW"));
  }
  return {};
}

Expected<void> create_private_file(const Path& path) {
  auto creation = private_creation(path);
  if (!creation) return std::unexpected(Error::os(static_cast<int>(creation.error()), "ConvertStringSecurityDescriptorToSecurityDescriptorW"));
  HANDLE file = CreateFileW(creation->name.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &creation->attributes, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::unexpected(Error::os(static_cast<int>(GetLastError()), "CreateFileW"));
  CloseHandle(file);
  return {};
}

// The user's application-data folders are the user's own already, and what is made in the data
// folder inherits its rights.
Expected<void> make_private(const Path&) { return {}; }

Expected<bool> is_private_directory(const Path& path) {
  auto opened = win32::open_existing(path, READ_CONTROL | FILE_READ_ATTRIBUTES,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
  if (!opened) return std::unexpected(Error::os(static_cast<int>(opened.error()), "CreateFileW"));
  const Handle folder(*opened);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(folder.get(), &info)) return std::unexpected(Error::os(static_cast<int>(GetLastError()), "GetFileInformationByHandle"));
  // A link or junction is no real folder, whatever it leads to.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return false;
  }
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (const DWORD error = GetSecurityInfo(folder.get(), SE_FILE_OBJECT,
                                          OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                                          &dacl, nullptr, &raw);
      error != ERROR_SUCCESS) {
    return std::unexpected(Error::os(static_cast<int>(error), "GetSecurityInfo"));
  }
  const LocalMemory<void> descriptor(raw);
  auto user = current_user();
  if (!user) return std::unexpected(Error::os(static_cast<int>(user.error()), "GetTokenInformation"));
  const PSID me = sid_of(*user);
  if (owner == nullptr || !EqualSid(owner, me)) return false;
  if (dacl == nullptr) return false;  // no list at all grants everyone everything
  // Every right the list grants (to the folder or, inherited, to what it holds) is the user's, or
  // the system's own account's, which has every right on the machine anyway (as root on POSIX).
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) return std::unexpected(Error::os(static_cast<int>(GetLastError()), "GetAce"));
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
      if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
      return false;  // a kind of grant this check does not read: not provably private
    }
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    const PSID grantee = const_cast<DWORD*>(&allowed->SidStart);
    if (!EqualSid(grantee, me) && !IsWellKnownSid(grantee, WinLocalSystemSid)) return false;
  }
  return true;
}

// ---- the instance lock ----------------------------------------------------------------------

FileLock::FileLock(FileLock&& other) noexcept : handle_(other.handle_), exclusive_(other.exclusive_) {
  other.handle_ = -1;
  other.exclusive_ = false;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1) CloseHandle(as_handle(handle_));
    handle_ = other.handle_;
    exclusive_ = other.exclusive_;
    other.handle_ = -1;
    other.exclusive_ = false;
  }
  return *this;
}

FileLock::~FileLock() {
  if (handle_ != -1) CloseHandle(as_handle(handle_));  // closing the handle ends its locks
}

// Byte-range locks of the whole range belong to the handle: a second handle conflicts even in
// one process, and the system lets go of them when the process ends, however it ends.
Expected<bool> FileLock::try_lock_exclusive() {
  OVERLAPPED whole{};
  if (LockFileEx(as_handle(handle_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                 &whole)) {
    exclusive_ = true;
    return true;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_LOCK_VIOLATION) return false;
  return std::unexpected(Error::os(static_cast<int>(error), "LockFileEx"));
}

Expected<bool> FileLock::try_lock_shared() {
  OVERLAPPED whole{};
  if (LockFileEx(as_handle(handle_), LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) return true;
  const DWORD error = GetLastError();
  if (error == ERROR_LOCK_VIOLATION) return false;
  return std::unexpected(Error::os(static_cast<int>(error), "LockFileEx"));
}

Expected<void> FileLock::lock_shared() {
  OVERLAPPED whole{};
  // A shared lock may overlap this handle's own exclusive one; the first unlock then ends the
  // exclusive one, so the range is never unlocked in between.
  if (!LockFileEx(as_handle(handle_), 0, 0, MAXDWORD, MAXDWORD, &whole)) {
    return std::unexpected(Error::os(static_cast<int>(GetLastError()), "LockFileEx"));
  }
  if (exclusive_) {
    OVERLAPPED again{};
    if (!UnlockFileEx(as_handle(handle_), 0, MAXDWORD, MAXDWORD, &again)) {
      return std::unexpected(Error::os(static_cast<int>(GetLastError()), "UnlockFileEx"));
    }
    exclusive_ = false;
  }
  return {};
}

Expected<FileLock> open_lock_file(const Path& path) {
  auto creation = private_creation(path);
  if (!creation) return std::unexpected(Error::os(static_cast<int>(creation.error()), "ConvertStringSecurityDescriptorToSecurityDescriptorW"));
  // A link at the name is opened as itself, not followed.
  HANDLE file = CreateFileW(creation->name.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &creation->attributes, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::unexpected(Error::os(static_cast<int>(GetLastError()), "CreateFileW"));
  return FileLock(reinterpret_cast<std::intptr_t>(file));
}

}  // namespace tandrel::platform
