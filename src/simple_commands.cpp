/*
 * Small page commands: start-up data for the page, catalogs by locale, folder resolution and the
 * folder picker, each passing paths through the platform's text conversion.
 */
#include "tandrel/simple_commands.hpp"

#include "tandrel/platform.hpp"
#include "tandrel/i18n.hpp"
#include "tandrel/product.hpp"

namespace tandrel {

BootstrapInfo bootstrap() {
  BootstrapInfo info;
  info.locale = normalize_locale(detect_locale());
  info.catalog = load_catalog(info.locale);
  info.product_name = PRODUCT_NAME;
  info.product_url = PRODUCT_URL;
  info.version = APP_VERSION;
  info.platform = PLATFORM_NAME;
  return info;
}

nlohmann::json catalog_for_locale(std::string_view locale) { return load_catalog(normalize_locale(locale)); }

Result<ResolvedFolder> resolve_folder(std::string_view path) { return resolve_storage_folder(platform::path_from_text(path)); }

std::optional<std::string> pick_folder(AppHandle& app) {
  // pick_folder stays empty until the application's set-up installs it; before then, or when the
  // dialog returns nothing, the answer is empty.
  if (!app.pick_folder) return std::nullopt;
  auto chosen = app.pick_folder();
  if (!chosen) return std::nullopt;
  return platform::display_text(platform::path_from_text(*chosen));
}

}  // namespace tandrel
