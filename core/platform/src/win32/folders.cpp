// Win32 folders held open and the names below them: every name is opened relative to its folder's
// handle (NtCreateFile with a root directory), as itself (FILE_OPEN_REPARSE_POINT), and refused
// when it is a name surrogate; links and renames are made by handle.
#include <winternl.h>

#include <cstring>
#include <vector>

#include "win32/win32.hpp"

namespace tandrel::platform {

namespace {

using win32::as_handle;
using win32::Handle;

constexpr NTSTATUS STATUS_FILE_IS_A_DIRECTORY_CODE = static_cast<NTSTATUS>(0xC00000BAL);
constexpr NTSTATUS STATUS_NOT_A_DIRECTORY_CODE = static_cast<NTSTATUS>(0xC0000103L);
constexpr int FILE_RENAME_INFORMATION_CLASS = 10;  // FileRenameInformation
constexpr int FILE_LINK_INFORMATION_CLASS = 11;    // FileLinkInformation

Error error_of(NTSTATUS status, std::string_view call) {
  return Error::os(static_cast<int>(RtlNtStatusToDosError(status)), call);
}

// Names only: a root, "." or "..", or a stream (":") could reach past the folder.
bool is_plain_relative(const Path& relative) {
  if (relative.empty() || relative.has_root_path()) return false;
  for (const Path& name : relative) {
    const std::wstring& text = name.native();
    if (text.empty() || name == L"." || name == L".." || text.find_first_of(L":/\\") != std::wstring::npos) return false;
  }
  return true;
}

// The entry `name` of the folder itself (a link is opened, not followed), shared for reading,
// writing and deletion; `options` may ask for a folder or a file.
NTSTATUS open_entry(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG options, HANDLE& opened) {
  UNICODE_STRING text{};
  text.Buffer = const_cast<wchar_t*>(name.c_str());
  text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES attributes{};
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK io{};
  return NtCreateFile(&opened, access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &attributes, &io, nullptr, 0,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                      options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
}

// The name `name` of the folder, opened as itself and refused when it is a name surrogate.
Expected<HANDLE> open_relative(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG options) {
  HANDLE opened = INVALID_HANDLE_VALUE;
  const NTSTATUS status = open_entry(folder, name, access, options, opened);
  if (status == STATUS_FILE_IS_A_DIRECTORY_CODE || status == STATUS_NOT_A_DIRECTORY_CODE) {
    // What stands there is of the other kind: no regular file, or no folder to go through.
    return std::unexpected((options & FILE_NON_DIRECTORY_FILE) != 0
                               ? Error::not_regular("NtCreateFile")
                               : Error::os(static_cast<int>(ERROR_DIRECTORY), "NtCreateFile"));
  }
  if (status < 0) return std::unexpected(error_of(status, "NtCreateFile"));
  // A name surrogate (symbolic link, junction) opened as itself is refused; it is never followed.
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(opened, &info)) {
    const Error error = Error::os(static_cast<int>(GetLastError()), "GetFileInformationByHandle");
    CloseHandle(opened);
    return std::unexpected(error);
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    const bool known = GetFileInformationByHandleEx(opened, FileAttributeTagInfo, &tag, sizeof tag) != 0;
    if (!known || IsReparseTagNameSurrogate(tag.ReparseTag)) {
      CloseHandle(opened);
      return std::unexpected(Error::link("NtCreateFile"));
    }
  }
  return opened;
}

// Goes down the folders of `relative` from `base`, and opens its last name with `access` and
// `options`.
Expected<HANDLE> open_beneath(HANDLE base, const Path& relative, ACCESS_MASK access, ULONG options) {
  if (!is_plain_relative(relative)) return std::unexpected(Error::link("NtCreateFile"));
  HANDLE at = base;
  const auto close_at = [&] {
    if (at != base) CloseHandle(at);
  };
  auto name = relative.begin();
  for (auto next = std::next(name); next != relative.end(); name = next++) {
    auto folder = open_relative(at, name->native(), FILE_TRAVERSE, FILE_DIRECTORY_FILE);
    close_at();
    if (!folder) return std::unexpected(folder.error());
    at = *folder;
  }
  auto opened = open_relative(at, name->native(), access, options);
  close_at();
  return opened;
}

HANDLE handle_of(std::intptr_t handle) { return as_handle(handle); }

// Gives the open file the name `name` in `folder` (a new name, or its name moved there), as the
// system's own calls take it: FILE_LINK_INFORMATION and FILE_RENAME_INFORMATION share one layout.
// SetFileInformationByHandle is not used for the rename: Wine makes its name a path of the current
// folder, whatever the root directory.
NTSTATUS set_name_in(HANDLE file, int information_class, HANDLE folder, const std::wstring& name, bool replace) {
  std::vector<unsigned char> buffer(sizeof(FILE_LINK_INFORMATION) + name.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_LINK_INFORMATION*>(buffer.data());
  info->ReplaceIfExists = replace ? TRUE : FALSE;
  info->RootDirectory = folder;
  info->FileNameLength = static_cast<ULONG>(name.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, name.data(), info->FileNameLength);
  IO_STATUS_BLOCK io{};
  return NtSetInformationFile(file, &io, info, static_cast<ULONG>(buffer.size()),
                              static_cast<FILE_INFORMATION_CLASS>(information_class));
}

}  // namespace

void Folder::close() {
  if (handle_ != -1) {
    CloseHandle(as_handle(handle_));
    handle_ = -1;
  }
}

Expected<Folder> open_folder(const Path& path) {
  auto opened = win32::open_existing(path, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                                     FILE_FLAG_BACKUP_SEMANTICS);
  if (!opened) return std::unexpected(Error::os(static_cast<int>(opened.error()), "CreateFileW"));
  return Folder(reinterpret_cast<std::intptr_t>(*opened));
}

Expected<Folder> open_folder_beneath(const Folder& base, const Path& relative) {
  auto opened = open_beneath(handle_of(base.handle_), relative, FILE_LIST_DIRECTORY | FILE_TRAVERSE, FILE_DIRECTORY_FILE);
  if (!opened) return std::unexpected(opened.error());
  return Folder(reinterpret_cast<std::intptr_t>(*opened));
}

Expected<ReadFile> open_for_read_beneath(const Folder& base, const Path& relative) {
  auto opened = open_beneath(handle_of(base.handle_), relative, GENERIC_READ, FILE_NON_DIRECTORY_FILE);
  if (!opened) return std::unexpected(opened.error());
  ReadFile file(reinterpret_cast<std::intptr_t>(*opened));
  // A device or a pipe is no file on a disk.
  if (GetFileType(*opened) != FILE_TYPE_DISK) return std::unexpected(Error::not_regular("GetFileType"));
  return file;
}

Expected<Metadata> entry_metadata(const Folder& folder, const Path& name) {
  if (!is_plain_relative(name)) return std::unexpected(Error::link("NtCreateFile"));
  // Opened as itself; a link is described, not refused.
  HANDLE opened = INVALID_HANDLE_VALUE;
  const NTSTATUS status = open_entry(handle_of(folder.handle_), name.native(), 0, 0, opened);
  if (status < 0) return std::unexpected(error_of(status, "NtCreateFile"));
  const Handle held(opened);
  return win32::metadata_of_handle(held.get());
}

Expected<void> link_beneath(const ReadFile& file, const Folder&, const Path&, const Folder& folder,
                                      const Path& new_name) {
  // By the open file's own handle: the new name is that very file.
  if (!is_plain_relative(new_name)) return std::unexpected(Error::link("NtSetInformationFile"));
  const NTSTATUS status = set_name_in(handle_of(file.handle_), FILE_LINK_INFORMATION_CLASS, handle_of(folder.handle_),
                                      new_name.native(), false);
  if (status < 0) return std::unexpected(error_of(status, "NtSetInformationFile"));
  return {};
}

Expected<void> rename_beneath(const Folder& folder, const Path& from, const Path& to) {
  if (!is_plain_relative(to)) return std::unexpected(Error::link("NtSetInformationFile"));
  auto opened = open_beneath(handle_of(folder.handle_), from, DELETE, FILE_NON_DIRECTORY_FILE);
  if (!opened) return std::unexpected(opened.error());
  const Handle source(*opened);
  const NTSTATUS status =
      set_name_in(source.get(), FILE_RENAME_INFORMATION_CLASS, handle_of(folder.handle_), to.native(), true);
  if (status >= 0) return {};
  const DWORD error = RtlNtStatusToDosError(status);
  // The system refuses to replace a file that another program holds open as access denied; a
  // name held without delete sharing is a sharing violation, so the caller can tell it apart.
  if (error == ERROR_ACCESS_DENIED) {
    auto held = open_beneath(handle_of(folder.handle_), to, DELETE, 0);
    if (held) {
      CloseHandle(*held);
    } else if (held.error().code == static_cast<int>(ERROR_SHARING_VIOLATION)) {
      return std::unexpected(Error::os(static_cast<int>(ERROR_SHARING_VIOLATION), "NtSetInformationFile"));
    }
  }
  return std::unexpected(Error::os(static_cast<int>(error), "NtSetInformationFile"));
}

Expected<void> delete_beneath(const Folder& folder, const Path& name) {
  if (!is_plain_relative(name)) return std::unexpected(Error::link("NtCreateFile"));
  // The entry itself, a link included; never a folder.
  HANDLE opened = INVALID_HANDLE_VALUE;
  const NTSTATUS status = open_entry(handle_of(folder.handle_), name.native(), DELETE, FILE_NON_DIRECTORY_FILE, opened);
  if (status < 0) return std::unexpected(error_of(status, "NtCreateFile"));
  const Handle held(opened);
  FILE_DISPOSITION_INFO disposition{TRUE};
  if (!SetFileInformationByHandle(held.get(), FileDispositionInfo, &disposition, sizeof disposition)) {
    return std::unexpected(Error::os(static_cast<int>(GetLastError()), "SetFileInformationByHandle"));
  }
  return {};
}

}  // namespace tandrel::platform
