// What listing does alike on every system: the plain listing is read_directory's paths.
#include "tandrel/platform.hpp"

namespace tandrel::platform {

Expected<std::vector<Path>> list_directory(const Path& folder) {
  auto listing = read_directory(folder);
  if (!listing) return std::unexpected(listing.error());
  std::vector<Path> paths;
  paths.reserve(listing->entries.size());
  for (ListedEntry& entry : listing->entries) paths.push_back(std::move(entry.path));
  return paths;
}

}  // namespace tandrel::platform
