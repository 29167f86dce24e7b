// The page contract: what the page reads from the native side, in one place. The error codes
// and the English texts of the engine's errors, the records the commands answer with and their
// JSON, the names of the scan's events, the catalogs and the texts of the engine's enums.
// ui/src/types.ts declares the same records; the tests of both sides hold their fields to
// page_records.json.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tandrel/detection.hpp"
#include "tandrel/errors.hpp"
#include "tandrel/i18n.hpp"
#include "tandrel/scan.hpp"

namespace tandrel {

// ---- errors ---------------------------------------------------------------------------------

// The code texts the page has a catalog text for ("error." + code). No error of this build
// answers "platformLink"; the page keeps its text.
inline constexpr std::array<std::string_view, 7> ERROR_CODES = {
    "permission", "notWeChat", "needPreview", "platformLink", "busy", "locked", "generic"};

// The error record a page command answers with; `code` is one of ERROR_CODES.
struct CommandError {
  std::string code;
  std::string message;
  bool operator==(const CommandError&) const = default;
};

// The error's message: what its CommandError says, and what a scan error row, a failed scan and
// a failed link operation record. The engine gets it as its ErrorText.
std::string format_core_error(const CoreError& error);
CommandError to_command_error(const CoreError& error);
// How the message of a failed system call outside the named kinds begins: "OS error ", and
// "Windows error " on Windows.
std::string_view os_error_word();

// ---- events ---------------------------------------------------------------------------------

inline constexpr std::string_view SCAN_PROGRESS_EVENT = "scan-progress";
inline constexpr std::string_view SCAN_FINISHED_EVENT = "scan-finished";

// The name the page listens to the event by.
std::string_view scan_event_name(ScanEvent event);

// ---- catalogs -------------------------------------------------------------------------------

// The stored catalogs (flat tables from a dotted key to a text), compiled in from
// page_contract/catalogs/*.json, which the page imports too.
extern const std::string_view CATALOG_EN_US;
extern const std::string_view CATALOG_ZH_CN;
// The stored catalog text of the locale's language.
std::string_view catalog_json(std::string_view locale);
// The catalog of the locale's language as a JSON object; an empty object if its text does not parse.
nlohmann::json load_catalog(std::string_view locale);

// ---- records --------------------------------------------------------------------------------
// Written with their fields in the order declared here. ResolvedFolder (detection.hpp) and
// ScanProgress (scan.hpp) are the engine's own records.

// What the page learns at start.
struct BootstrapInfo {
  std::string_view locale;  // "zh-CN" or "en-US"
  nlohmann::json catalog;   // the locale's catalog; an empty object when its text does not parse
  std::array<std::string_view, 2> locales = SUPPORTED_LOCALES;
  std::string_view product_name;
  std::string_view product_url;
  std::string_view version;
  std::string_view platform;
};

// One detected storage folder.
struct Forest {
  std::string path;  // the candidate as built from the home folder, not canonicalised
  StorageKind kind = StorageKind::storage;
  std::uint64_t account_count = 0;
  std::vector<std::string> scan_roots;
};

struct DetectResult {
  std::vector<Forest> forests;  // sorted by path bytes, repeats removed
  std::string_view platform;
  bool wechat_warning = true;
};

// Files of equal content on one volume; also the form of a cross-volume entry.
struct DuplicateGroup {
  std::string blake3;
  std::uint64_t size = 0;           // the surviving copy's size
  std::string volume_key;           // or UNKNOWN_VOLUME; an entry joins its distinct keys with ", "
  std::uint32_t copies = 0;
  std::uint64_t reclaimable_bytes = 0;  // each file other than the surviving copy's, once
  bool linkable = false;
  bool already_linked = false;
  std::string canonical_path;       // the surviving copy: the first member
  std::vector<std::string> paths;   // every member, the surviving copy first
};

struct PreviewReport {
  std::int64_t scan_id = 0;
  std::string root_path;
  std::string status;
  std::uint64_t files_scanned = 0;
  std::uint64_t files_hashed = 0;
  std::uint64_t files_skipped = 0;
  std::uint64_t bytes_scanned = 0;
  std::uint64_t extra_copies = 0;          // files (not names) that linking frees
  std::uint64_t duplicate_groups = 0;
  std::uint64_t reclaimable_bytes = 0;
  std::uint64_t not_linkable_bytes = 0;    // of a content on K volumes, K - 1 copies
  std::uint64_t already_linked_bytes = 0;  // further names of files that a group counts already
  std::uint64_t unique_bytes = 0;
  std::vector<DuplicateGroup> groups;       // the first MAX_REPORT_GROUPS in report order
  std::vector<DuplicateGroup> cross_volume;
  std::vector<std::string> errors;          // "path: message" per scan error
  std::string product_url;
  std::string qr_svg;                       // "" when the code cannot be drawn
};

struct LinkSummary {
  std::int64_t scan_id = 0;
  std::uint64_t groups_linked = 0;    // distinct hashes with a successful operation
  std::uint64_t ops_ok = 0;
  std::uint64_t ops_failed = 0;
  std::uint64_t ops_skipped = 0;      // already hard links
  std::uint64_t bytes_reclaimed = 0;
  std::vector<std::string> errors;    // "target: message" per failed operation, in plan order
  std::string product_url;
  std::string qr_svg;                 // "" when the code cannot be drawn
};

// "classic", "weixin4", "mixed" or "storage".
std::string_view storage_kind_text(StorageKind kind);
// "walking", "hashing", "summarizing", "done" or "failed".
std::string_view scan_phase_text(ScanPhase phase);

// ---- JSON -----------------------------------------------------------------------------------
// Compact text, fields in declared order, strings escaped as JSON requires and otherwise UTF-8.

// {"code":…,"message":…}: the rejection value of a failed command.
std::string serialize_command_error(const CommandError& error);
std::string record_json(const BootstrapInfo& info);
std::string record_json(const DetectResult& result);
std::string record_json(const ResolvedFolder& folder);
std::string record_json(const ScanProgress& progress);
std::string record_json(const PreviewReport& report);
std::string record_json(const LinkSummary& summary);

// A JSON string: a plain-text rejection, a chosen folder.
std::string json_string(std::string_view text);
// A JSON string, or null for nothing.
std::string json_string_or_null(const std::optional<std::string>& text);
std::string json_integer(std::int64_t number);

}  // namespace tandrel
