// The bodies of the commands that need neither the database nor the busy flag.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tandrel/app.hpp"
#include "tandrel/detection.hpp"
#include "tandrel/i18n.hpp"
#include "tandrel/json_writer.hpp"
#include "tandrel/product.hpp"

namespace tandrel {

// What the page learns at start.
struct BootstrapInfo {
  std::string_view locale;  // "zh-CN" or "en-US"
  nlohmann::json catalog;   // the locale's catalog; an empty object when its text does not parse
  std::array<std::string_view, 2> locales = SUPPORTED_LOCALES;
  std::string_view product_name = PRODUCT_NAME;
  std::string_view product_url = PRODUCT_URL;
  std::string_view version = APP_VERSION;
  std::string_view platform = PLATFORM_NAME;
};
void write_json(JsonWriter& out, const BootstrapInfo& info);

BootstrapInfo bootstrap();
// The catalog of whatever locale text the page sends; parsed afresh on every call.
nlohmann::json catalog_for_locale(std::string_view locale);
// The folder's kind and scan roots, or why it cannot be scanned.
Result<ResolvedFolder> resolve_folder(std::string_view path);
// The native folder dialog; nullopt when it was cancelled. Blocks until the user answers.
std::optional<std::string> pick_folder(AppHandle& app);

}  // namespace tandrel
