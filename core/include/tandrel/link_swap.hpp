// Replacing a duplicate copy by a hard link to its group's surviving copy.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "tandrel/errors.hpp"

namespace tandrel {

// Appended to a file's name for the new link while the file is being swapped; such files are
// never scanned.
inline constexpr std::string_view BACKUP_SUFFIX = ".tandrel.bak";

// The start of the error text when something that is not our own link stands at the backup
// name; the backup path follows. It is left alone.
inline constexpr std::string_view BACKUP_IN_USE_PREFIX = "backup name in use: ";

// Runs once the two names are known to denote different files, before anything on disk changes;
// an error stops the swap with nothing touched.
using SwapCheck = std::function<Result<void>()>;

// Makes `target` a hard link to `canonical`. The link is made under the backup name in the
// target's folder and then renamed over the target, so the target's name holds either its own
// file or the canonical one at every moment; what an interrupted swap leaves behind is only a
// second name of the canonical file, which the next swap of that target removes. Gives the bytes
// the swap freed: the target's size when its name was the last one of its old file, else 0; and 0
// when the two names already denote one file (equal paths or equal identities; nothing is touched
// then). A name that is no regular file is an error.
Result<std::uint64_t> hard_link_swap(const std::filesystem::path& canonical, const std::filesystem::path& target,
                                     const SwapCheck& check = {});

}  // namespace tandrel
