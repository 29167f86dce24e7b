// How the engine takes a path apart for its name tests, its path order and its backup names.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tandrel {

enum class ComponentKind { root, parent, name };

struct PathComponent {
  ComponentKind kind;  // a drive, prefix or root; ".."; or a normal name
  std::string text;    // display text
};

// The components that count: the empty name of a trailing separator and "." are left out.
std::vector<PathComponent> components_of(const std::filesystem::path& path);
// The path without trailing separators and "." components.
std::filesystem::path trimmed(std::filesystem::path path);
// None for a path that ends in a root (or is empty); "" for a single relative name.
std::optional<std::filesystem::path> parent_of(const std::filesystem::path& path);

}  // namespace tandrel
