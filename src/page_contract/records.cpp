// The records' JSON, written straight into one growing text buffer in declared field order.
#include <string>

#include "json_writer.hpp"
#include "tandrel/page_contract.hpp"

namespace tandrel {
namespace {

// The field "kind" with the kind's text.
void serialize_storage_kind(JsonWriter& out, StorageKind kind) { out.field("kind", storage_kind_text(kind)); }

// The catalog is inserted with raw, so its already serialised text goes into the buffer without
// being quoted or escaped again.
void write_json(JsonWriter& out, const BootstrapInfo& info) {
  out.begin_object().field("locale", info.locale);
  // The catalog is the one part that passes through a JSON value; its keys come out sorted.
  out.key("catalog").raw(info.catalog.dump());
  // The supported locales become a JSON array of strings, in their stored order.
  out.key("locales").begin_array();
  for (const auto locale : info.locales) out.value(locale);
  out.end_array();
  out.field("productName", info.product_name)
      .field("productUrl", info.product_url)
      .field("version", info.version)
      .field("platform", info.platform)
      .end_object();
}

// Within each forest, kind is written by serialize_storage_kind between path and accountCount,
// which keeps the declared field order.
void write_json(JsonWriter& out, const DetectResult& result) {
  out.begin_object().key("forests").begin_array();
  for (const auto& forest : result.forests) {
    out.begin_object().field("path", std::string_view(forest.path));
    serialize_storage_kind(out, forest.kind);
    out.field("accountCount", forest.account_count).field("scanRoots", forest.scan_roots).end_object();
  }
  // The forests array is closed first, so platform and wechatWarning follow it as fields of the
  // outer object.
  out.end_array().field("platform", result.platform).field("wechatWarning", result.wechat_warning).end_object();
}

void write_json(JsonWriter& out, const ResolvedFolder& folder) {
  out.begin_object().field("input", std::string_view(folder.input));
  serialize_storage_kind(out, folder.kind);
  out.field("scanRoots", folder.scan_roots).field("warnings", folder.warnings).end_object();
}

// Progress records begin with scanId, written by the shared write_scan_id_field, just as the
// preview report and the link summary do.
void write_json(JsonWriter& out, const ScanProgress& progress) {
  out.begin_object();
  write_scan_id_field(out, progress.scan_id);
  out.field("phase", scan_phase_text(progress.phase))
      .field("filesScanned", progress.files_scanned)
      .field("filesHashed", progress.files_hashed)
      .field("filesSkipped", progress.files_skipped)
      .field("bytesScanned", progress.bytes_scanned)
      .field("extraCopies", progress.extra_copies)
      .field("reclaimableBytes", progress.reclaimable_bytes)
      .field("currentPath", std::string_view(progress.current_path))
      .field("error", progress.error)
      .end_object();
}

// Both the preview's groups and its cross-volume entries are written here, so the two arrays carry
// the same set of fields.
void write_json(JsonWriter& out, const DuplicateGroup& group) {
  out.begin_object()
      .field("blake3", std::string_view(group.blake3))
      .field("size", group.size)
      .field("volumeKey", std::string_view(group.volume_key))
      .field("copies", group.copies)
      .field("reclaimableBytes", group.reclaimable_bytes)
      .field("linkable", group.linkable)
      .field("alreadyLinked", group.already_linked)
      .field("canonicalPath", std::string_view(group.canonical_path))
      .field("paths", group.paths)
      .end_object();
}

void write_json(JsonWriter& out, const PreviewReport& report) {
  out.begin_object();
  write_scan_id_field(out, report.scan_id);
  out.field("rootPath", std::string_view(report.root_path))
      .field("status", std::string_view(report.status))
      .field("filesScanned", report.files_scanned)
      .field("filesHashed", report.files_hashed)
      .field("filesSkipped", report.files_skipped)
      .field("bytesScanned", report.bytes_scanned)
      .field("extraCopies", report.extra_copies)
      .field("duplicateGroups", report.duplicate_groups)
      .field("reclaimableBytes", report.reclaimable_bytes)
      .field("notLinkableBytes", report.not_linkable_bytes)
      .field("alreadyLinkedBytes", report.already_linked_bytes)
      .field("uniqueBytes", report.unique_bytes);
  // Each array is written element by element through the DuplicateGroup overload; an empty vector
  // gives [].
  out.key("groups").begin_array();
  for (const auto& group : report.groups) write_json(out, group);
  out.end_array().key("crossVolume").begin_array();
  for (const auto& entry : report.cross_volume) write_json(out, entry);
  out.end_array()
      .field("errors", report.errors)
      .field("productUrl", std::string_view(report.product_url))
      .field("qrSvg", std::string_view(report.qr_svg))
      .end_object();
}

void write_json(JsonWriter& out, const LinkSummary& summary) {
  out.begin_object();
  write_scan_id_field(out, summary.scan_id);
  out.field("groupsLinked", summary.groups_linked)
      .field("opsOk", summary.ops_ok)
      .field("opsFailed", summary.ops_failed)
      .field("opsSkipped", summary.ops_skipped)
      .field("bytesReclaimed", summary.bytes_reclaimed)
      .field("errors", summary.errors)
      .field("productUrl", std::string_view(summary.product_url))
      .field("qrSvg", std::string_view(summary.qr_svg))
      .end_object();
}

// Every record_json overload goes through here. Each call gets a fresh writer and moves its buffer
// out as the result, so each call returns its own complete JSON text.
template <typename Record>
std::string written(const Record& record) {
  JsonWriter out;
  write_json(out, record);
  return std::move(out).text();
}

}  // namespace

// A value outside the listed cases also falls past the switch and gets "storage", the same text as
// StorageKind::storage.
std::string_view storage_kind_text(StorageKind kind) {
  switch (kind) {
    case StorageKind::classic:
      return "classic";
    case StorageKind::weixin4:
      return "weixin4";
    case StorageKind::mixed:
      return "mixed";
    case StorageKind::storage:
      break;
  }
  return "storage";
}

// A phase value outside the listed cases reads as "failed".
std::string_view scan_phase_text(ScanPhase phase) {
  switch (phase) {
    case ScanPhase::walking: return "walking";
    case ScanPhase::hashing: return "hashing";
    case ScanPhase::summarizing: return "summarizing";
    case ScanPhase::done: return "done";
    case ScanPhase::failed: return "failed";
  }
  return "failed";
}

// The rejection body is written through the same writer as the records, so json_string escapes
// both the code and the message.
std::string serialize_command_error(const CommandError& error) {
  JsonWriter out;
  out.begin_object().field("code", std::string_view(error.code)).field("message", std::string_view(error.message));
  out.end_object();
  return std::move(out).text();
}

// Any event other than progress maps to the finished event's name.
std::string_view scan_event_name(ScanEvent event) {
  return event == ScanEvent::progress ? SCAN_PROGRESS_EVENT : SCAN_FINISHED_EVENT;
}

std::string record_json(const BootstrapInfo& info) { return written(info); }
std::string record_json(const DetectResult& result) { return written(result); }
std::string record_json(const ResolvedFolder& folder) { return written(folder); }
std::string record_json(const ScanProgress& progress) { return written(progress); }
std::string record_json(const PreviewReport& report) { return written(report); }
std::string record_json(const LinkSummary& summary) { return written(summary); }

// Uses the writer's optional overload at top level. A present text becomes a quoted, escaped JSON
// string, and an absent one becomes the bare token null.
std::string json_string_or_null(const std::optional<std::string>& text) {
  JsonWriter out;
  out.value(text);
  return std::move(out).text();
}

// At top level before_value adds no comma, so the result is just the number's digits: -42 gives
// "-42".
std::string json_integer(std::int64_t number) {
  JsonWriter out;
  out.value(number);
  return std::move(out).text();
}

}  // namespace tandrel
