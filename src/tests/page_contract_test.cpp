// The page contract: the error codes and texts, the records' JSON as the page reads it, and the texts
// of the engine's enums.
#include "tandrel/page_contract.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace tandrel {
namespace {

using namespace error_kind;

// One row of the error table: the variant given to both formatters, the code the page must see,
// and the exact text that both the plain formatter and the command error must carry.
struct ErrorCase {
  const char* name;
  CoreError error;
  const char* code;
  std::string message;
};

#ifdef _WIN32
// A refused open reports this OS error number on Windows and errno's EACCES elsewhere, so one name
// builds the same access-denied row on both platforms.
constexpr int ACCESS_DENIED = 5;  // ERROR_ACCESS_DENIED
#else
constexpr int ACCESS_DENIED = EACCES;
#endif

// Each row checks that format_core_error and to_command_error agree on the text, so the page shows
// the same sentence the logs do. An Io error keeps the system's own sentence and takes
// "permission" only when its OS number means access denied; other OS numbers stay "generic".
TEST(ErrorTextTest, EveryKindHasItsCodeAndMessage) {
  using platform::Error;
  // A WalkFailure with a path is prefixed "IO error for operation on <path>: ", and with an empty
  // path it is the system sentence alone. An OsFailure is os_error_word() followed by the raw
  // number and path, so error 18 on /x/a.jpg ends in "18 for /x/a.jpg".
  const ErrorCase cases[] = {
      {"message", Message{"something broke"}, "generic", "something broke"},
      {"empty message", Message{""}, "generic", ""},
      {"io", Io{IoError{Error::os(2, "open"), "/x/a.jpg"}}, "generic", platform::system_message(2)},
      // The system's own sentence, not the "permission denied: <path>" form of its own kind.
      {"io access denied", Io{IoError{Error::os(ACCESS_DENIED, "open"), "/x/a.jpg"}}, "permission",
       platform::system_message(ACCESS_DENIED)},
      {"io of no regular file", Io{IoError{Error::not_regular("open"), "/x/fifo"}}, "generic",
       "not a regular file: /x/fifo"},
      {"io of a link on the way", Io{IoError{Error::link("openat"), "/x/l/a.jpg"}}, "generic",
       "symbolic link in the path: /x/l/a.jpg"},
      {"sqlite", Sqlite{SqliteError{"Query returned no rows"}}, "generic", "Query returned no rows"},
      {"not wechat", NotWeChat{"/home/a/Cache"}, "notWeChat", "not a WeChat file-storage directory: /home/a/Cache"},
      {"preview not ready", PreviewNotReady{}, "needPreview", "scan is still running; preview is not ready"},
      {"confirm first", ConfirmFirst{}, "needPreview", "confirm the preview report before hard linking"},
      {"busy", Busy{}, "busy", "another scan or link operation is already running"},
      {"permission denied", PermissionDenied{"/x/a.jpg"}, "permission", "permission denied: /x/a.jpg"},
      {"file locked", FileLocked{"/x/b.jpg"}, "locked", "file locked: /x/b.jpg"},
      {"path not found", PathNotFound{"/nowhere"}, "generic", "path not found: /nowhere"},
      {"os failure", OsFailure{"/x/a.jpg", Error::os(18, "rename")}, "generic",
       std::string(os_error_word()) + "18 for /x/a.jpg"},
      {"file changed", FileChanged{"/x/a.jpg"}, "generic", "file changed since scan: /x/a.jpg"},
      {"backup in use", BackupInUse{"/x/a.jpg.tandrel.bak"}, "generic", "backup name in use: /x/a.jpg.tandrel.bak"},
      {"link in path", LinkInPath{"/x/l/a.jpg"}, "generic", "symbolic link in the path: /x/l/a.jpg"},
      {"outside roots", OutsideRoots{"/y/a.jpg"}, "generic", "not inside the scanned folders: /y/a.jpg"},
      {"not recorded", NotRecordedFile{"/x/a.jpg"}, "generic", "not the file the scan recorded: /x/a.jpg"},
      {"not regular", NotRegularFile{"/x/fifo"}, "generic", "not a regular file: /x/fifo"},
      {"walk failure", WalkFailure{"/x/closed", Error::os(2, "opendir")}, "generic",
       "IO error for operation on /x/closed: " + platform::system_message(2)},
      {"walk failure without a path", WalkFailure{"", Error::os(2, "readdir")}, "generic", platform::system_message(2)},
      {"unrepresentable path", UnrepresentablePath{}, "generic",
       "the path is not valid Unicode text, so the file cannot be linked safely and is left out"},
      {"scan interrupted", ScanInterrupted{}, "generic", "the scan was interrupted before it could finish"},
  };
  // SCOPED_TRACE names the failing row, since one loop runs every case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(format_core_error(c.error), c.message);
    // The extra parentheses keep the brace initializer's comma from splitting the macro's
    // arguments.
    EXPECT_EQ(to_command_error(c.error), (CommandError{c.code, c.message}));
  }
}

// The whole array is compared, so both the count of seven and the order are fixed. A new code also
// needs the size in this array type changed.
TEST(ErrorTextTest, ErrorCodesInTheirOrder) {
  EXPECT_EQ(ERROR_CODES, (std::array<std::string_view, 7>{"permission", "notWeChat", "needPreview", "platformLink",
                                                          "busy", "locked", "generic"}));
}

// Checks key names, key order, number text and string escaping in one expected string. The maximum
// uint64 must come out as all twenty digits, not as a rounded floating value.
TEST(ScanProgressJson, FieldsInDeclaredOrder) {
  ScanProgress record;
  record.scan_id = -7;
  record.phase = ScanPhase::hashing;
  record.files_scanned = 1;
  record.files_hashed = 2;
  record.files_skipped = 3;
  record.bytes_scanned = std::numeric_limits<std::uint64_t>::max();
  record.extra_copies = 5;
  record.reclaimable_bytes = 6;
  // The quote and backslash must be escaped in the JSON, while the non-ASCII bytes at the end must
  // pass through unchanged.
  record.current_path = "/w/a \"b\"\\c\xE5\xBE\xAE";
  EXPECT_EQ(record_json(record),
            "{\"scanId\":-7,\"phase\":\"hashing\",\"filesScanned\":1,\"filesHashed\":2,\"filesSkipped\":3,"
            "\"bytesScanned\":18446744073709551615,\"extraCopies\":5,\"reclaimableBytes\":6,"
            "\"currentPath\":\"/w/a \\\"b\\\"\\\\c\xE5\xBE\xAE\",\"error\":null}");

  // Only the id, phase and error are set. The zero counters and the empty path are still written,
  // and error turns from null into a JSON string.
  ScanProgress failed;
  failed.scan_id = 42;
  failed.phase = ScanPhase::failed;
  failed.error = "path not found: /nowhere";
  EXPECT_EQ(record_json(failed),
            "{\"scanId\":42,\"phase\":\"failed\",\"filesScanned\":0,\"filesHashed\":0,\"filesSkipped\":0,"
            "\"bytesScanned\":0,\"extraCopies\":0,\"reclaimableBytes\":0,\"currentPath\":\"\","
            "\"error\":\"path not found: /nowhere\"}");
}

// Every enumerator is listed, so a phase whose text drifts from the page's spelling fails here.
TEST(ScanPhaseText, EveryPhase) {
  const std::vector<std::pair<ScanPhase, std::string_view>> cases = {{ScanPhase::walking, "walking"},
                                                                      {ScanPhase::hashing, "hashing"},
                                                                      {ScanPhase::summarizing, "summarizing"},
                                                                      {ScanPhase::done, "done"},
                                                                      {ScanPhase::failed, "failed"}};
  for (const auto& [phase, text] : cases) EXPECT_EQ(scan_phase_text(phase), text);
}

// These texts are the values the page accepts for a storage kind.
TEST(StorageKindText, EveryKind) {
  EXPECT_EQ(storage_kind_text(StorageKind::classic), "classic");
  EXPECT_EQ(storage_kind_text(StorageKind::weixin4), "weixin4");
  EXPECT_EQ(storage_kind_text(StorageKind::mixed), "mixed");
  EXPECT_EQ(storage_kind_text(StorageKind::storage), "storage");
}

}  // namespace
}  // namespace tandrel
