// What the web view's events do. Each handler works on the WebView2 interfaces that the event
// hands it, so that tests can drive it with fakes of them.
#pragma once

#include "webview2/com.hpp"

#include <WebView2.h>

#include <span>
#include <string>
#include <string_view>

#include "backend.hpp"
#include "tandrel/shell/assets.hpp"

namespace tandrel::shell::webview2 {

// The origin the page is served under: a name below "localhost" that no network serves, since
// every request under it is answered from the assets and never leaves the web view.
inline constexpr std::string_view APP_ORIGIN = "http://tandrel.localhost";

// Answers a request under `origin` from the assets, as the GTK backend's scheme does: the status,
// the content type as the one header, and the body in a memory stream. A request of any other
// address is left to the web view.
HRESULT answer_resource_request(ICoreWebView2Environment* environment, const Assets& assets, std::string_view origin,
                                ICoreWebView2WebResourceRequestedEventArgs* args);

// Cancels a navigation of the top frame to anything but a document of `origin`.
HRESULT keep_to_origin(std::string_view origin, ICoreWebView2NavigationStartingEventArgs* args);
// Cancels every navigation of a frame inside the page: no frame holds a document of its own.
HRESULT refuse_frame_navigation(ICoreWebView2NavigationStartingEventArgs* args);
// Marks a request for a new window handled without opening one: the set of windows is fixed, and
// the page hands external links to the URL opener itself.
HRESULT refuse_new_window(ICoreWebView2NewWindowRequestedEventArgs* args);

// Hands a text that the top frame's document posted to the core, with that document's address;
// the core decides whether it is a call of the application's own page. A message that is not a
// text is dropped.
HRESULT deliver_message(BackendEvents& events, std::string_view window, ICoreWebView2WebMessageReceivedEventArgs* args);

// The one script added to every document at its creation: the page scripts in their order, each
// run only in a document of `origin` in the top frame (WebView2 runs such scripts in every frame).
std::string document_script(std::string_view origin, std::span<const std::string> scripts);

}  // namespace tandrel::shell::webview2
