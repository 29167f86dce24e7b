// The permission manifests of the framework's services, and how a capability resolves into an
// access table. The manifests are data; at run time only the resolved table decides.
#pragma once

#include <array>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tandrel/shell/access.hpp"

namespace tandrel::shell {

// The URL opener's default scope: the URLs it may hand to the system, in this order.
inline constexpr std::array<std::string_view, 4> URL_SCOPE = {"mailto:*", "tel:*", "http://*", "https://*"};

struct ServiceManifest {
  std::string_view service;                         // "event"; operations are keyed "event.listen"
  std::span<const std::string_view> operations;     // every operation the service offers
  std::span<const std::string_view> default_set;    // the operations its default set allows
  std::span<const std::string_view> default_scope;  // URL patterns its default set carries
  std::span<const std::string_view> includes;       // services whose default sets this one names
};

// The umbrella manifest "core", each core service whose default set it names, "dialog", "fs" and "opener".
std::span<const ServiceManifest> builtin_service_manifests();

// Permission sets ("core:default", "dialog:default") granted to the windows matching `windows`.
struct Capability {
  PageContext context = PageContext::Local;
  std::vector<std::string> windows;
  std::vector<std::string> permissions;
};

// The table the capability grants; an error text names a permission no manifest defines.
std::expected<AccessTable, std::string> resolve_access(std::span<const ServiceManifest> manifests,
                                                       const Capability& capability);

}  // namespace tandrel::shell
