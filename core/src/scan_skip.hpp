// The scan's skip rules for regular files: files that are never worth linking.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace tandrel {

// The text after the last '.' of the file name in ASCII lower case; empty when the name has no
// '.' or only a leading one.
std::string lowercase_extension(std::string_view lowercase_name);

// For a walk entry (a path ending in the file's own name): true for a database side file, a hidden or temporary name, a swap backup, a skipped
// extension, a skipped folder name anywhere in the path (the file's own name included), or an
// empty file. `size` is the size the directory listing gave. `in_clear_folder`: the folders
// above hold no skipped name (the walk's directory filter tested them), so of the path's
// components only the file's own name needs testing.
bool is_skipped_file(const std::filesystem::path& path, std::uint64_t size, bool in_clear_folder = false);

}  // namespace tandrel
