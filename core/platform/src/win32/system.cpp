// Win32 clock, user folders, locale, fail-fast, threads and processors.
#include <shlobj.h>

#include <cstdio>

#include "win32/win32.hpp"

namespace tandrel::platform {

namespace win32 {

// Joins the two 32-bit halves into one count of 100 ns ticks, shifts it by the epoch offset and
// clamps it to the duration's range; a FILETIME equal to the offset gives the Unix epoch.
TimePoint from_filetime(const FILETIME& time) {
  constexpr std::int64_t UNIX_EPOCH_TICKS = 116444736000000000;  // 1970-01-01 in FILETIME ticks
  const auto ticks = static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                               time.dwLowDateTime);
  using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
  const Ticks since_epoch(ticks - UNIX_EPOCH_TICKS);
  // The clock's nanoseconds reach only to the year 2262; FILETIME goes much further.
  constexpr auto limit = std::chrono::duration_cast<Ticks>(TimePoint::duration::max());
  if (since_epoch > limit) return TimePoint::max();
  if (since_epoch < -limit) return TimePoint::min();
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(since_epoch));
}

}  // namespace win32

// ---- clock ----------------------------------------------------------------------------------

TimePoint precise_now() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  return win32::from_filetime(now);
}

// ---- user environment -----------------------------------------------------------------------

std::optional<std::string> user_locale_name() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};  // 85 units
  // On success n counts the terminating NUL, so a name such as en-US gives 6, and 5 units are
  // converted.
  const int n = GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH);
  if (n <= 1) return std::nullopt;  // failed (0) or empty (just the NUL)
  return win32::utf8_from_wide(std::wstring_view(name, static_cast<std::size_t>(n - 1)));
}

namespace {

std::optional<Path> known_folder(REFKNOWNFOLDERID id) {
  PWSTR folder = nullptr;
  const HRESULT result = SHGetKnownFolderPath(id, 0, nullptr, &folder);
  std::optional<Path> path;
  if (SUCCEEDED(result) && folder != nullptr) path = Path(std::wstring(folder));
  CoTaskMemFree(folder);  // also after a failure, as the call's contract asks
  return path;
}

}  // namespace

std::optional<Path> roaming_app_data_folder() { return known_folder(FOLDERID_RoamingAppData); }

std::optional<Path> local_app_data_folder() { return known_folder(FOLDERID_LocalAppData); }

Path temporary_folder() {
  wchar_t buffer[MAX_PATH + 1] = {};
  // Returns the length without the NUL, or the needed size when the buffer is too small; 0 or more
  // than MAX_PATH falls back to a fixed path.
  const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  if (n == 0 || n > MAX_PATH) return Path(L"C:\\Windows\\Temp");
  return Path(std::wstring(buffer, n));
}

// ---- process --------------------------------------------------------------------------------

void fail_fast(std::string_view message) {
  // Written and flushed first, since the fast fail below ends the process without flushing stdio.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  // __fastfail(FAST_FAIL_FATAL_APP_EXIT): ends the process at once, no handler or clean-up runs.
  asm volatile("int $0x29" : : "c"(FAST_FAIL_FATAL_APP_EXIT) : "memory");
  __builtin_unreachable();
}

// ---- threads --------------------------------------------------------------------------------

Expected<void> run_on_new_thread(std::size_t stack_bytes, const std::function<void()>& work) {
  const auto start = [](LPVOID argument) -> DWORD {
    (*static_cast<const std::function<void()>*>(argument))();
    return 0;
  };
  // work is passed by address, which stays usable because this function waits for the thread; with
  // this flag, stack_bytes sets the reserved stack size, and 0 takes the default.
  HANDLE thread = CreateThread(nullptr, stack_bytes, start, const_cast<std::function<void()>*>(&work),
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return std::unexpected(Error::os(static_cast<int>(GetLastError()), "CreateThread"));
  // Closes the thread handle on every return after creation.
  const win32::Handle owned(thread);
  if (WaitForSingleObject(thread, INFINITE) != WAIT_OBJECT_0) return std::unexpected(Error::os(static_cast<int>(GetLastError()), "WaitForSingleObject"));
  return {};
}

unsigned usable_processors() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 0;
  unsigned count = 0;
  // Each step clears the lowest set bit, so a mask 0b1011 counts 3; failure of the call gives 0.
  for (; process != 0; process &= process - 1) ++count;
  return count;
}

}  // namespace tandrel::platform
