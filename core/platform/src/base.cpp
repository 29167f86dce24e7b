// The base helpers of platform.hpp: time, ASCII case and paths taken apart.
#include <algorithm>

#include "tandrel/platform.hpp"

namespace tandrel {

namespace {

// Whether the part is "." (dots 1) or ".." (dots 2), tested on its own characters: comparing
// with a text would make a path of that text first.
bool is_dots(const std::filesystem::path& part, std::size_t dots) {
  const auto& text = part.native();
  return text.size() == dots && text.find_first_not_of('.') == text.npos;
}

}  // namespace

// Splits a path into root parts, names and "..", dropping empty and "." parts. The root name and
// the root directory each become one root entry at the front. Example: "/a/./b/" gives root "/",
// name "a", name "b", with the trailing empty part dropped.
std::vector<PathComponent> components_of(const std::filesystem::path& path) {
  std::vector<PathComponent> out;
  std::size_t root_parts = (path.has_root_name() ? 1 : 0) + (path.has_root_directory() ? 1 : 0);
  for (const auto& part : path) {
    if (root_parts > 0) {
      --root_parts;
      out.push_back({ComponentKind::root, platform::display_text(part)});
      continue;
    }
    // The counted root parts are always the first ones the iteration yields, so only later parts
    // reach this filter.
    if (part.empty() || is_dots(part, 1)) continue;
    out.push_back({is_dots(part, 2) ? ComponentKind::parent : ComponentKind::name, platform::display_text(part)});
  }
  return out;
}

// Drops trailing empty and "." names so that parent_path steps over them. "a/b/." becomes "a/b",
// while a bare root is returned unchanged.
std::filesystem::path trimmed(std::filesystem::path path) {
  while (path.has_relative_path()) {
    const auto name = path.filename();
    if (!name.empty() && !is_dots(name, 1)) break;
    path = path.parent_path();
  }
  return path;
}

std::optional<std::filesystem::path> parent_of(const std::filesystem::path& path) {
  const auto t = trimmed(path);
  // A path that is empty or only a root has no parent.
  if (!t.has_relative_path()) return std::nullopt;
  return t.parent_path();
}

// Only the texts are compared, so a root and a name with the same text order alike.
bool path_less(const std::filesystem::path& a, const std::filesystem::path& b) {
  const auto ca = components_of(a);
  const auto cb = components_of(b);
  return std::lexicographical_compare(ca.begin(), ca.end(), cb.begin(), cb.end(),
                                      [](const PathComponent& x, const PathComponent& y) { return x.text < y.text; });
}

// Kinds count too. After the dropping, "a/./b" equals "a/b/".
bool path_equal(const std::filesystem::path& a, const std::filesystem::path& b) {
  const auto ca = components_of(a);
  const auto cb = components_of(b);
  return std::equal(ca.begin(), ca.end(), cb.begin(), cb.end(),
                    [](const PathComponent& x, const PathComponent& y) { return x.kind == y.kind && x.text == y.text; });
}

// Only the bytes A to Z change. Every other byte, including those of multi-byte UTF-8, stays as it
// is.
std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::int64_t unix_seconds(std::chrono::system_clock::time_point time) {
  const auto since_epoch = time.time_since_epoch();
  // A time before the epoch gives 0 rather than a negative count.
  if (since_epoch.count() < 0) return 0;
  return std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
}

}  // namespace tandrel
