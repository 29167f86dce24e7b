// The catalogs the commands hand to the page.
#include "tandrel/page_contract.hpp"

namespace tandrel {

std::string_view catalog_json(std::string_view locale) {
  return normalize_locale(locale) == LOCALE_ZH_CN ? CATALOG_ZH_CN : CATALOG_EN_US;
}

nlohmann::json load_catalog(std::string_view locale) {
  auto catalog = nlohmann::json::parse(catalog_json(locale), nullptr, /*allow_exceptions=*/false);
  if (catalog.is_discarded() || !catalog.is_object()) return nlohmann::json::object();
  return catalog;
}

}  // namespace tandrel
