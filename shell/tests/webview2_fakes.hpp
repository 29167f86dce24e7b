// Fakes of the WebView2 SDK's own interfaces (WebView2.h), as the web view hands them to the
// backend's event handlers: they give what a test sets and record what the handler does to them.
#pragma once

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "webview2/com.hpp"
#include "webview2/text.hpp"

#include <WebView2.h>

namespace tandrel::testing::webview2 {

using shell::webview2::ComPtr;
using shell::webview2::Unknown;

// A text as the web view hands it out: allocated with CoTaskMemAlloc for the caller to free.
inline LPWSTR allocated(const std::string& text) {
  const std::wstring wide = shell::webview2::wide(text);
  // The size is taken after widening, so it counts UTF-16 units rather than UTF-8 bytes, and the
  // extra unit carries the terminating NUL across; "GET" gives 3 units and copies 4 *
  // sizeof(wchar_t) bytes. The caller frees the copy with CoTaskMemFree, as it would a string from
  // the web view.
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(wchar_t)));
  std::memcpy(copy, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
  return copy;
}

// The bytes left in a stream from where it stands.
inline std::string read_all(IStream* stream) {
  std::string bytes;
  char buffer[4096];
  // Reads in 4096-byte chunks until a read fails or yields nothing, so a 5000-byte body takes
  // reads of 4096 and 904 and then one of 0. The stream's position moves forward, so a second call
  // on the same stream returns only what is left.
  ULONG read = 0;
  while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read > 0) bytes.append(buffer, read);
  return bytes;
}

// A request for a fixed URI that is always a GET with no body. Every setter and the headers answer
// E_NOTIMPL, so a handler that tried to change the request would get a failing HRESULT back.
class FakeRequest final : public Unknown<ICoreWebView2WebResourceRequest> {
 public:
  explicit FakeRequest(std::string uri) : Unknown(IID_ICoreWebView2WebResourceRequest), uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = allocated(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
    *method = allocated("GET");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR) override { return E_NOTIMPL; }
  // A null stream with S_OK means no body, so a handler must accept a null content here.
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    *content = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders**) override { return E_NOTIMPL; }

 private:
  std::string uri_;
};

// What the environment made: the status, reason, headers and body it was given.
class FakeResponse final : public Unknown<ICoreWebView2WebResourceResponse> {
 public:
  // Reason and headers are turned into UTF-8 at once, so tests compare them as plain std::string,
  // and the stream is held for read_all to read back.
  FakeResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers)
      : Unknown(IID_ICoreWebView2WebResourceResponse),
        content(content),
        status(status),
        reason(shell::webview2::utf8(reason)),
        headers(shell::webview2::utf8(headers)) {}
  // The caller gets its own reference, per the COM out-parameter rule, and releases it; a response
  // made without a body hands out null with no AddRef.
  HRESULT STDMETHODCALLTYPE get_Content(IStream** stream) override {
    *stream = content.get();
    if (*stream != nullptr) (*stream)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* code) override {
    *code = status;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_StatusCode(int) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* phrase) override {
    *phrase = allocated(reason);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR) override { return E_NOTIMPL; }

  // Public, so a test reads back exactly what the handler asked the environment for.
  ComPtr<IStream> content;
  int status;
  std::string reason;
  std::string headers;
};

// Only CreateWebResourceResponse does anything; every other method answers E_NOTIMPL.
class FakeEnvironment final : public Unknown<ICoreWebView2Environment> {
 public:
  FakeEnvironment() : Unknown(IID_ICoreWebView2Environment) {}
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(HWND, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler*) override {
    return E_NOTIMPL;
  }
  // Each call makes a new FakeResponse, and the reference it starts with goes to the caller
  // through the out pointer.
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** response) override {
    *response = new FakeResponse(content, status, reason, headers);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler*,
                                                           EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) override { return E_NOTIMPL; }
};

class FakeResourceRequestedArgs final : public Unknown<ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  // The request is adopted because it was just made with new; the response stays empty until the
  // handler calls put_Response.
  explicit FakeResourceRequestedArgs(const std::string& uri)
      : Unknown(IID_ICoreWebView2WebResourceRequestedEventArgs), request_(ComPtr<ICoreWebView2WebResourceRequest>::adopt(new FakeRequest(uri))) {}
  // AddRef before returning, since the caller releases what it receives.
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    *request = request_.get();
    (*request)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override {
    *response = response_.get();
    if (*response != nullptr) (*response)->AddRef();
    return S_OK;
  }
  // Wrapped without adopt, unlike the objects made with new, because the caller still holds the
  // reference it passed in.
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    response_ = ComPtr<ICoreWebView2WebResourceResponse>(response);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
  // Always a document request, whatever the URI.
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
    *context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
    return S_OK;
  }

  // The answer the handler put in, if any.
  FakeResponse* response() const { return static_cast<FakeResponse*>(response_.get()); }

 private:
  ComPtr<ICoreWebView2WebResourceRequest> request_;
  ComPtr<ICoreWebView2WebResourceResponse> response_;
};

// Reports a fixed user-initiated, non-redirected navigation with id 1. Only Cancel holds state,
// and get_Cancel reads it back, so a handler that checks the flag sees its own put.
class FakeNavigationStartingArgs final : public Unknown<ICoreWebView2NavigationStartingEventArgs> {
 public:
  explicit FakeNavigationStartingArgs(std::string uri) : Unknown(IID_ICoreWebView2NavigationStartingEventArgs), uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = allocated(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    *value = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override {
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override {
    *value = cancelled ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    // Any nonzero BOOL counts as a cancel, not only TRUE.
    cancelled = value != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = 1;
    return S_OK;
  }

  bool cancelled = false;

 private:
  std::string uri_;
};

// Records the three things a refusal is judged by: whether it was marked handled, whether a window
// was supplied, and whether a deferral was asked for.
class FakeNewWindowRequestedArgs final : public Unknown<ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  explicit FakeNewWindowRequestedArgs(std::string uri) : Unknown(IID_ICoreWebView2NewWindowRequestedEventArgs), uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = allocated(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2*) override {
    new_window_given = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** window) override {
    *window = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
    *value = handled ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    *value = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override {
    // Set before failing, so the test sees an attempted deferral even though none is given.
    deferred = true;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures**) override { return E_NOTIMPL; }

  bool handled = false;
  bool new_window_given = false;
  bool deferred = false;

 private:
  std::string uri_;
};

// A message posted by the document at `source`: a text, or (without one) some other JSON value.
class FakeWebMessageReceivedArgs final : public Unknown<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  // The text and the JSON are independent: get_WebMessageAsJson returns json whether or not a text
  // is set, so a test can pair a text with any placeholder JSON.
  FakeWebMessageReceivedArgs(std::string source, std::optional<std::string> text, std::string json)
      : Unknown(IID_ICoreWebView2WebMessageReceivedEventArgs), source_(std::move(source)), text_(std::move(text)), json_(std::move(json)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override {
    *value = allocated(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) override {
    *value = allocated(json_);
    return S_OK;
  }
  // As the SDK has it: E_INVALIDARG for a message that is not a text.
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override {
    if (!text_) {
      *value = nullptr;
      return E_INVALIDARG;
    }
    *value = allocated(*text_);
    return S_OK;
  }

 private:
  std::string source_;
  std::optional<std::string> text_;
  std::string json_;
};

// A fake made with one reference, held by the test.
template <class Fake, class... Args>
ComPtr<Fake> make(Args&&... args) {
  // adopt takes over the reference that new gives the object, so the returned ComPtr is its only
  // holder; the arguments go straight to the fake's constructor.
  return ComPtr<Fake>::adopt(new Fake(std::forward<Args>(args)...));
}

}  // namespace tandrel::testing::webview2
