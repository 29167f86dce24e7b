/*
 * Implements the web view's event handlers as free functions over the event arguments.
 * answer_resource_request serves addresses under the origin from the assets. keep_to_origin and
 * the two refusals cancel navigations and new windows that would leave the page. deliver_message
 * forwards posted text to BackendEvents, and document_script builds the guarded script added to
 * each new document. None of them keeps state: the origin and the assets are passed in on every
 * call.
 */
#include "webview2/handlers.hpp"

#include <shlwapi.h>

#include "page_origin.hpp"
#include "tandrel/shell/asset_protocol.hpp"
#include "webview2/text.hpp"

namespace tandrel::shell::webview2 {

namespace {

// A JavaScript string literal of ASCII text (the origin).
std::string script_string(std::string_view text) {
  std::string literal = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') literal += '\\';
    literal += c;
  }
  return literal + "\"";
}

}  // namespace

HRESULT answer_resource_request(ICoreWebView2Environment* environment, const Assets& assets, std::string_view origin,
                                ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  HRESULT result = args->get_Request(request.put());
  if (FAILED(result)) return result;
  LPWSTR address = nullptr;
  result = request->get_Uri(&address);
  if (FAILED(result)) return result;
  const std::string uri = take_text(address);
  // An address outside the origin gets no response set and is left to the web view's own loading.
  if (!is_app_address(uri, origin)) return S_OK;

  // From the path on: "/index.html?query#fragment", or nothing for the bare origin.
  const AssetResponse answer = answer_asset_request(assets, std::string_view(uri).substr(origin.size()));
  ComPtr<IStream> body = ComPtr<IStream>::adopt(
      SHCreateMemStream(answer.body.data(), static_cast<UINT>(answer.body.size())));
  // A null stream from SHCreateMemStream is reported as E_OUTOFMEMORY, and no response is set.
  if (!body) return E_OUTOFMEMORY;
  const std::wstring headers = L"Content-Type: " + wide(answer.content_type);
  ComPtr<ICoreWebView2WebResourceResponse> response;
  // Status 200 goes out with the phrase OK; any other status gets Internal Server Error as its
  // phrase.
  result = environment->CreateWebResourceResponse(body.get(), answer.status,
                                                  answer.status == 200 ? L"OK" : L"Internal Server Error",
                                                  headers.c_str(), response.put());
  if (FAILED(result)) return result;
  return args->put_Response(response.get());
}

HRESULT keep_to_origin(std::string_view origin, ICoreWebView2NavigationStartingEventArgs* args) {
  LPWSTR address = nullptr;
  const HRESULT result = args->get_Uri(&address);
  const std::string uri = take_text(address);
  // A URI that cannot be read is cancelled like a foreign one, and take_text has freed the address
  // either way.
  if (SUCCEEDED(result) && is_app_address(uri, origin)) return S_OK;
  return args->put_Cancel(TRUE);
}

HRESULT refuse_frame_navigation(ICoreWebView2NavigationStartingEventArgs* args) { return args->put_Cancel(TRUE); }

HRESULT refuse_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) { return args->put_Handled(TRUE); }

HRESULT deliver_message(BackendEvents& events, std::string_view window, ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR text = nullptr;
  // The call fails when the posted message is not a string. That is not a failure of the event, so
  // S_OK is returned and the message is dropped.
  if (FAILED(args->TryGetWebMessageAsString(&text))) {
    CoTaskMemFree(text);
    return S_OK;
  }
  const std::string message = take_text(text);
  LPWSTR address = nullptr;
  const HRESULT result = args->get_Source(&address);
  const std::string source = take_text(address);
  if (FAILED(result)) return result;
  // Only the top frame's messages reach this event; a frame's go to its own, which has no handler.
  events.message_received(window, MessageSource{source, true}, message);
  return S_OK;
}

std::string document_script(std::string_view origin, std::span<const std::string> scripts) {
  // Every script gets the same origin and top-frame test. Two scripts give two independent guarded
  // blocks, and an empty list gives an empty string.
  const std::string guard =
      "if (window === window.top && window.location.origin === " + script_string(origin) + ") {\ntry {\n";
  std::string combined;
  for (const std::string& script : scripts) {
    // Each on its own, as separate scripts would run: one that throws leaves the next to run.
    combined += guard + script + "\n} catch (error) {\nconsole.error(error);\n}\n}\n";
  }
  return combined;
}

}  // namespace tandrel::shell::webview2
