// Replacing a duplicate copy by a hard link to its group's surviving copy.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "tandrel/errors.hpp"

namespace tandrel {

// Appended to a file's name while the file is being swapped; such files are never scanned.
inline constexpr std::string_view BACKUP_SUFFIX = ".tandrel.bak";

// True when the two names already denote one file: equal as paths, or equal file identities
// read now. A name whose identity cannot be read denotes no known file.
bool denote_one_file(const std::filesystem::path& canonical, const std::filesystem::path& target);

// Makes `target` a hard link to `canonical`. The target is moved aside under its backup name
// first and moved back when the link cannot be made, so its data is never deleted before the
// link exists. Gives the target's size before the swap, or 0 when the two names already denote
// one file (nothing is touched then).
Result<std::uint64_t> hard_link_swap(const std::filesystem::path& canonical, const std::filesystem::path& target);

}  // namespace tandrel
