// JSON shapes shared by several command answers, written in their declared field order.
#pragma once

#include <string>

#include "tandrel/detection.hpp"
#include "tandrel/errors.hpp"
#include "tandrel/json_writer.hpp"

namespace tandrel {

// {"code":…,"message":…}: the rejection value of a failed command.
std::string serialize_command_error(const CommandError& error);
// The field "kind" with the kind's text.
void serialize_storage_kind(JsonWriter& out, StorageKind kind);
// {"input","kind","scanRoots","warnings"}.
void write_json(JsonWriter& out, const ResolvedFolder& folder);

}  // namespace tandrel
