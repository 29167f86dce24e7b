#include "tandrel/command_json.hpp"

namespace tandrel {

std::string serialize_command_error(const CommandError& error) {
  JsonWriter out;
  out.begin_object().field("code", std::string_view(error.code)).field("message", std::string_view(error.message));
  out.end_object();
  return std::move(out).text();
}

void serialize_storage_kind(JsonWriter& out, StorageKind kind) { out.field("kind", storage_kind_text(kind)); }

void write_json(JsonWriter& out, const ResolvedFolder& folder) {
  out.begin_object().field("input", std::string_view(folder.input));
  serialize_storage_kind(out, folder.kind);
  out.field("scanRoots", folder.scan_roots).field("warnings", folder.warnings).end_object();
}

}  // namespace tandrel
