// The scan's skip rules for regular files: files that are never worth linking.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace tandrel {

// The text after the last '.' of the file name in ASCII lower case; empty when the name has no
// '.' or only a leading one.
std::string lowercase_extension(std::string_view lowercase_name);

// True for a database side file, a hidden or temporary name, a swap backup, a skipped
// extension, a skipped folder name anywhere in the path (the file's own name included), or an
// empty file. `size` is the size the directory listing gave.
bool is_skipped_file(const std::filesystem::path& path, std::uint64_t size);

}  // namespace tandrel
