// Win32 files: metadata, reading, listing, links, renames and folders.
#include <vector>

#include "win32/win32.hpp"

namespace tandrel::platform {

namespace win32 {

std::expected<HANDLE, DWORD> open_existing(const Path& path, DWORD access, DWORD flags) {
  const auto name = system_path(path);
  if (!name) return std::unexpected(name.error());
  HANDLE handle = CreateFileW(name->c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(GetLastError());
  return handle;
}

}  // namespace win32

namespace {

using win32::as_handle;
using win32::Handle;

std::uint64_t join64(DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; }

// Whether a reparse point is a symbolic link, junction or other name surrogate.
bool is_name_surrogate(DWORD attributes, DWORD reparse_tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(reparse_tag);
}

// The metadata a handle's information record and a listing's record both give, in the same fields.
Metadata metadata_from(DWORD attributes, DWORD reparse_tag, DWORD size_high, DWORD size_low,
                       const FILETIME& last_write) {
  Metadata m;
  m.is_directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  m.is_link = is_name_surrogate(attributes, reparse_tag);
  m.size = m.is_directory ? 0 : join64(size_high, size_low);
  m.last_write = win32::from_filetime(last_write);
  return m;
}

Identity identity_of(const BY_HANDLE_FILE_INFORMATION& info) {
  return Identity{info.dwVolumeSerialNumber, join64(info.nFileIndexHigh, info.nFileIndexLow)};
}

// Attribute reads need no sharing with other openers, so a file held open without sharing still
// answers. Backup semantics let folders open too.
Expected<Metadata> metadata_of(const Path& path, DWORD extra_flags) {
  auto opened = win32::open_existing(path, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS | extra_flags);
  if (!opened) return std::unexpected(Error::os(static_cast<int>(opened.error()), "CreateFileW"));
  const Handle handle(*opened);
  return win32::metadata_of_handle(handle.get());
}

}  // namespace

Expected<Metadata> win32::metadata_of_handle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return std::unexpected(Error::os(static_cast<int>(GetLastError()), "GetFileInformationByHandle"));
  DWORD tag = 0;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    FILE_ATTRIBUTE_TAG_INFO tag_info{};
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag_info, sizeof tag_info)) {
      return std::unexpected(Error::os(static_cast<int>(GetLastError()), "GetFileInformationByHandleEx"));
    }
    tag = tag_info.ReparseTag;
  }
  Metadata m = metadata_from(info.dwFileAttributes, tag, info.nFileSizeHigh, info.nFileSizeLow, info.ftLastWriteTime);
  m.identity = identity_of(info);  // the handle's record tells it, unlike a listing's
  m.link_count = info.nNumberOfLinks;
  return m;
}

Expected<Metadata> metadata(const Path& path) { return metadata_of(path, 0); }

Expected<Metadata> link_metadata(const Path& path) { return metadata_of(path, FILE_FLAG_OPEN_REPARSE_POINT); }

// ---- reading --------------------------------------------------------------------------------

// ReadFile's -1 ("none") is also INVALID_HANDLE_VALUE, the handle CreateFileW fails with.
void ReadFile::close() {
  if (handle_ != -1) {
    CloseHandle(as_handle(handle_));
    handle_ = -1;
  }
}

Expected<std::size_t> ReadFile::read(std::span<std::byte> buffer) {
  DWORD n = 0;
  const auto want = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), MAXDWORD));
  if (::ReadFile(as_handle(handle_), buffer.data(), want, &n, nullptr)) return n;
  const DWORD error = GetLastError();
  if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
  return std::unexpected(Error::os(static_cast<int>(error), "ReadFile"));
}

Expected<ReadFile::Identity> ReadFile::identity() const {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(as_handle(handle_), &info)) return std::unexpected(Error::os(static_cast<int>(GetLastError()), "GetFileInformationByHandle"));
  return identity_of(info);
}

Expected<FileFacts> ReadFile::facts() const {
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandle(as_handle(handle_), &info) ||
      !GetFileInformationByHandleEx(as_handle(handle_), FileBasicInfo, &basic, sizeof basic)) {
    return std::unexpected(Error::os(static_cast<int>(GetLastError()), "GetFileInformationByHandleEx"));
  }
  FILETIME change{static_cast<DWORD>(basic.ChangeTime.QuadPart), static_cast<DWORD>(basic.ChangeTime.QuadPart >> 32)};
  return FileFacts{join64(info.nFileSizeHigh, info.nFileSizeLow), win32::from_filetime(info.ftLastWriteTime),
                   win32::from_filetime(change), identity_of(info), info.nNumberOfLinks};
}

Expected<void> ReadFile::rewind() {
  if (!SetFilePointerEx(as_handle(handle_), LARGE_INTEGER{}, nullptr, FILE_BEGIN)) {
    return std::unexpected(Error::os(static_cast<int>(GetLastError()), "SetFilePointerEx"));
  }
  return {};
}

Expected<ReadFile> open_for_read(const Path& path) {
  auto opened = win32::open_existing(path, GENERIC_READ, FILE_ATTRIBUTE_NORMAL);
  if (!opened) {
    // A folder does not open for reading; it is refused as what it is.
    if (opened.error() == ERROR_ACCESS_DENIED) {
      if (const auto m = metadata(path); m && m->is_directory) return std::unexpected(Error::not_regular("CreateFileW"));
    }
    return std::unexpected(Error::os(static_cast<int>(opened.error()), "CreateFileW"));
  }
  ReadFile file(reinterpret_cast<std::intptr_t>(*opened));
  // A device or a pipe opens without waiting but is no file on a disk.
  if (GetFileType(*opened) != FILE_TYPE_DISK) return std::unexpected(Error::not_regular("GetFileType"));
  return file;
}

// ---- listing --------------------------------------------------------------------------------

Expected<DirectoryListing> read_directory(const Path& folder) {
  const auto pattern = win32::system_path(folder / L"*");
  if (!pattern) return std::unexpected(Error::os(static_cast<int>(pattern.error()), "GetFullPathNameW"));
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileExW(pattern->c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                 FIND_FIRST_EX_LARGE_FETCH);
  DirectoryListing listing;
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return listing;  // nothing matched: an empty folder
    return std::unexpected(Error::os(static_cast<int>(error), "FindFirstFileExW"));
  }
  for (;;) {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") {
      // The listing's own record of the entry; it holds no file index, so the identity is left out.
      // dwReserved0 is the reparse tag.
      listing.entries.push_back(ListedEntry{folder / Path(std::wstring(name)),
                                            metadata_from(found.dwFileAttributes, found.dwReserved0,
                                                          found.nFileSizeHigh, found.nFileSizeLow,
                                                          found.ftLastWriteTime)});
    }
    if (!FindNextFileW(find, &found)) {
      const DWORD error = GetLastError();
      if (error != ERROR_NO_MORE_FILES) listing.read_error = Error::os(static_cast<int>(error), "FindNextFileW");
      break;
    }
  }
  FindClose(find);
  return listing;
}

// ---- names ----------------------------------------------------------------------------------

namespace {

// Runs a two-path call on the long-path forms of both paths.
template <typename Call>
Expected<void> with_two_paths(const Path& first, const Path& second, std::string_view name, Call call) {
  const auto a = win32::system_path(first);
  if (!a) return std::unexpected(Error::os(static_cast<int>(a.error()), "GetFullPathNameW"));
  const auto b = win32::system_path(second);
  if (!b) return std::unexpected(Error::os(static_cast<int>(b.error()), "GetFullPathNameW"));
  if (!call(a->c_str(), b->c_str())) return std::unexpected(Error::os(static_cast<int>(GetLastError()), name));
  return {};
}

}  // namespace

Expected<void> create_hard_link(const Path& link_path, const Path& existing_path) {
  return with_two_paths(link_path, existing_path, "CreateHardLinkW", [](const wchar_t* link, const wchar_t* existing) {
    return CreateHardLinkW(link, existing, nullptr) != 0;
  });
}

Expected<void> rename_replacing(const Path& from, const Path& to) {
  auto renamed = with_two_paths(from, to, "MoveFileExW", [](const wchar_t* source, const wchar_t* destination) {
    return MoveFileExW(source, destination, MOVEFILE_REPLACE_EXISTING) != 0;
  });
  // The system refuses to replace a file that another program holds open as access denied; a
  // name held without delete sharing is a sharing violation, so the caller can tell it apart.
  if (!renamed && renamed.error().code == static_cast<int>(ERROR_ACCESS_DENIED)) {
    const auto held = win32::open_existing(to, DELETE, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
    if (held) {
      CloseHandle(*held);
    } else if (held.error() == ERROR_SHARING_VIOLATION) {
      return std::unexpected(Error::os(static_cast<int>(ERROR_SHARING_VIOLATION), "MoveFileExW"));
    }
  }
  return renamed;
}

Expected<void> delete_file(const Path& path) {
  const auto name = win32::system_path(path);
  if (!name) return std::unexpected(Error::os(static_cast<int>(name.error()), "GetFullPathNameW"));
  if (!DeleteFileW(name->c_str())) return std::unexpected(Error::os(static_cast<int>(GetLastError()), "DeleteFileW"));
  return {};
}

std::optional<Path> canonical_path(const Path& path) {
  auto opened = win32::open_existing(path, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS);
  if (!opened) return std::nullopt;
  const Handle handle(*opened);
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(handle.get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return std::nullopt;
    if (n < buffer.size()) return Path(std::wstring(buffer.data(), n));
    buffer.resize(n);  // n counts the NUL when the buffer was too small
  }
}

// ---- folders --------------------------------------------------------------------------------

Expected<void> create_directories(const Path& path) {
  const auto name = win32::system_path(path);
  if (!name) return std::unexpected(Error::os(static_cast<int>(name.error()), "GetFullPathNameW"));
  if (CreateDirectoryW(name->c_str(), nullptr)) return {};
  DWORD error = GetLastError();
  if (error == ERROR_PATH_NOT_FOUND) {
    const Path parent = path.parent_path();
    if (!parent.empty() && parent != path) {
      if (auto made = platform::create_directories(parent); !made) return made;
      if (CreateDirectoryW(name->c_str(), nullptr)) return {};
      error = GetLastError();
    }
  }
  // Something already answers to the name: success only when it is a folder.
  if (const auto m = metadata(path); m && m->is_directory) return {};
  return std::unexpected(Error::os(static_cast<int>(error), "CreateDirectoryW"));
}

}  // namespace tandrel::platform
