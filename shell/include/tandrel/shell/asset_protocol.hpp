// How the framework answers a request of the web view from the page's assets.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tandrel/shell/assets.hpp"

namespace tandrel::shell {

struct AssetResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::uint8_t> body;
};

// `request` is the request's path under the application origin as the web view sends it, with
// its query and fragment ("/index.html?x#y"). Every request is answered; a page file that is
// missing falls back to "index.html", and only a missing "index.html" gives status 500.
AssetResponse answer_asset_request(const Assets& assets, std::string_view request);

// The steps of that answer, each on its own:
// the request without query and fragment, one trailing "/" removed, percent-decoded, without the
// leading "/"; "index.html" for an empty path.
std::string asset_request_path(std::string_view request);
// The table key of such a path: a leading "/", components joined by "/" ("\" separates too).
std::string asset_key(std::string_view path);
// The content type of the bytes answered for the path.
std::string asset_content_type(std::string_view path, std::span<const std::uint8_t> bytes);

}  // namespace tandrel::shell
