// Serves every request under the application origin from the page's assets.
#include <string>

#include "asset_scheme.hpp"
#include "tandrel/shell/asset_protocol.hpp"

namespace tandrel::shell::gtk {

namespace {

// The part of "tandrel://host/path?query#fragment" from the path on.
std::string_view request_target(std::string_view uri) {
  const std::size_t scheme_end = uri.find("://");
  if (scheme_end == std::string_view::npos) return uri;
  const std::size_t path = uri.find_first_of("/?#", scheme_end + 3);
  return path == std::string_view::npos ? std::string_view() : uri.substr(path);
}

void answer(WebKitURISchemeRequest* request, gpointer data) {
  const auto* assets = static_cast<const Assets*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  AssetResponse response = answer_asset_request(*assets, request_target(uri ? uri : ""));

  auto* body = new std::vector<std::uint8_t>(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             +[](gpointer b) { delete static_cast<std::vector<std::uint8_t>*>(b); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* reply = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(reply, static_cast<guint>(response.status),
                                        response.status == 200 ? "OK" : "Internal Server Error");
  webkit_uri_scheme_response_set_content_type(reply, response.content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, reply);
  g_object_unref(reply);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* web_context, std::string_view scheme, const Assets& assets) {
  webkit_web_context_register_uri_scheme(web_context, std::string(scheme).c_str(), answer,
                                         const_cast<Assets*>(&assets), nullptr);
}

}  // namespace tandrel::shell::gtk
