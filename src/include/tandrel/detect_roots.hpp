// Finding WeChat storage folders at the usual places under the user's home folder.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tandrel/detection.hpp"
#include "tandrel/page_contract.hpp"

namespace tandrel {

// A folder below the home folder: the first `count` parts, joined in order.
struct StorageCandidate {
  std::array<std::string_view, 3> parts;
  std::size_t count;
};

// Probed in this order.
inline constexpr std::array<StorageCandidate, 7> STORAGE_CANDIDATES = {{
    {{"Documents", "WeChat Files"}, 2},
    {{"Documents", "xwechat_files"}, 2},
    {{"xwechat_files"}, 1},
    {{"WeChat Files"}, 1},
    {{"OneDrive", "Documents", "WeChat Files"}, 3},
    {{"OneDrive", "Documents", "xwechat_files"}, 3},
    {{"OneDrive", "WeChat Files"}, 2},
}};

// The candidates that are folders, with their kinds and scan roots. Home: USERPROFILE when set
// (even empty), else HOME; neither set gives no forests. Never fails.
DetectResult detect_roots();
// Distinct grandparent folders of the roots: for media folders, the accounts that have one.
std::uint64_t count_accounts(std::span<const std::filesystem::path> roots);
// Stable, by the bytes of `path`.
void sort_forests(std::vector<Forest>& forests);

}  // namespace tandrel
