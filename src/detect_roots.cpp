#include "tandrel/detect_roots.hpp"

#include <algorithm>
#include <optional>

#include "tandrel/platform.hpp"
#include "tandrel/platform.hpp"
#include "tandrel/product.hpp"

namespace tandrel {
namespace {

std::optional<std::filesystem::path> home_folder() {
  if (auto profile = platform::environment_text("USERPROFILE")) return platform::path_from_text(*profile);
  if (auto home = platform::environment_text("HOME")) return platform::path_from_text(*home);
  return std::nullopt;
}

std::filesystem::path candidate_path(const std::filesystem::path& home, const StorageCandidate& candidate) {
  auto path = home;
  for (std::size_t i = 0; i < candidate.count; ++i) path = join_name(path, candidate.parts[i]);
  return path;
}

}  // namespace

std::uint64_t count_accounts(std::span<const std::filesystem::path> roots) {
  std::vector<std::filesystem::path> grandparents;
  for (const auto& root : roots) {
    const auto parent = parent_of(root);
    if (!parent) continue;
    auto grandparent = parent_of(*parent);
    if (!grandparent) continue;
    const bool seen = std::any_of(grandparents.begin(), grandparents.end(),
                                  [&](const auto& known) { return path_equal(known, *grandparent); });
    if (!seen) grandparents.push_back(std::move(*grandparent));
  }
  return grandparents.size();
}

void sort_forests(std::vector<Forest>& forests) {
  // std::string compares as unsigned bytes, a leading part first: the UTF-8 byte order.
  std::stable_sort(forests.begin(), forests.end(), [](const Forest& a, const Forest& b) { return a.path < b.path; });
}

DetectResult detect_roots() {
  DetectResult result;
  result.platform = PLATFORM_NAME;
  const auto home = home_folder();
  if (!home) return result;
  for (const auto& candidate : STORAGE_CANDIDATES) {
    const auto folder = candidate_path(*home, candidate);
    if (!is_directory_path(folder)) continue;
    auto roots = container_account_roots(folder);
    if (roots.empty()) roots = discover_scan_roots(folder);
    Forest forest;
    forest.path = platform::display_text(folder);
    forest.kind = classify_storage(forest.path);
    forest.account_count = count_accounts(roots);
    for (const auto& root : roots) forest.scan_roots.push_back(platform::display_text(root));
    result.forests.push_back(std::move(forest));
  }
  sort_forests(result.forests);
  result.forests.erase(std::unique(result.forests.begin(), result.forests.end(),
                                   [](const Forest& a, const Forest& b) { return a.path == b.path; }),
                       result.forests.end());
  return result;
}

}  // namespace tandrel
