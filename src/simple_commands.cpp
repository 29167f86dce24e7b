#include "tandrel/simple_commands.hpp"

#include "platform/platform.hpp"

namespace tandrel {

void write_json(JsonWriter& out, const BootstrapInfo& info) {
  out.begin_object().field("locale", info.locale);
  // The catalog is the one part that passes through a JSON value; its keys come out sorted.
  out.key("catalog").raw(info.catalog.dump());
  out.key("locales").begin_array();
  for (const auto locale : info.locales) out.value(locale);
  out.end_array();
  out.field("productName", info.product_name)
      .field("productUrl", info.product_url)
      .field("version", info.version)
      .field("platform", info.platform)
      .end_object();
}

BootstrapInfo bootstrap() {
  BootstrapInfo info;
  info.locale = normalize_locale(detect_locale());
  info.catalog = load_catalog(info.locale);
  return info;
}

nlohmann::json catalog_for_locale(std::string_view locale) { return load_catalog(normalize_locale(locale)); }

Result<ResolvedFolder> resolve_folder(std::string_view path) { return resolve_storage_folder(platform::path_from_text(path)); }

std::optional<std::string> pick_folder(AppHandle& app) {
  if (!app.pick_folder) return std::nullopt;
  auto chosen = app.pick_folder();
  if (!chosen) return std::nullopt;
  return platform::display_text(platform::path_from_text(*chosen));
}

}  // namespace tandrel
