// The bodies of the commands that need neither the database nor the busy flag.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tandrel/app.hpp"
#include "tandrel/detection.hpp"
#include "tandrel/page_contract.hpp"

namespace tandrel {

// The start-up locale and its catalog, and the product's constants.
BootstrapInfo bootstrap();
// The catalog of whatever locale text the page sends; parsed afresh on every call.
nlohmann::json catalog_for_locale(std::string_view locale);
// The folder's kind and scan roots, or why it cannot be scanned.
Result<ResolvedFolder> resolve_folder(std::string_view path);
// The native folder dialog; nullopt when it was cancelled. Blocks until the user answers.
std::optional<std::string> pick_folder(AppHandle& app);

}  // namespace tandrel
