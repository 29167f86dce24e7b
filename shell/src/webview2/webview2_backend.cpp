// The Win32 + WebView2 backend: one frame window with one WebView2 controller per configured
// window, the page served under APP_ORIGIN from the assets, the Windows dialogs, and a message
// loop whose posted tasks run in order.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend.hpp"
#include "tandrel/platform.hpp"
#include "tandrel/shell/native_backend.hpp"
#include "tandrel/shell/webview2_startup.hpp"
#include "webview2/dialogs.hpp"
#include "webview2/frame_window.hpp"
#include "webview2/handlers.hpp"
#include "webview2/loader.hpp"
#include "webview2/main_loop.hpp"
#include "webview2/text.hpp"

namespace tandrel::shell {

namespace {

using namespace webview2;

// The bridge's transport: WebView2's channel to WebMessageReceived.
constexpr std::string_view TRANSPORT =
    "(() => { const channel = window.chrome && window.chrome.webview;"
    " return channel ? channel.postMessage.bind(channel) : null; })()";

#ifdef NDEBUG
// Release builds turn the web view's developer tools off, and other builds leave them on.
constexpr BOOL DEVELOPER_TOOLS = FALSE;
#else
constexpr BOOL DEVELOPER_TOOLS = TRUE;
#endif

// Sets up each window in two asynchronous steps: the environment, requested in start, and then one
// controller per window. Results arrive later as callbacks, and each is matched to its window by
// label rather than by pointer, because a window may be closed before its callback runs.
class WebView2Backend final : public Backend {
 public:
  ~WebView2Backend() override;

  std::expected<void, std::string> start(const Context& context, BackendEvents& events) override;
  std::string_view app_origin() const override { return APP_ORIGIN; }
  std::string_view bridge_transport() const override { return TRANSPORT; }

  void create_window(const WindowConfig& config, const Icon& icon, std::span<const std::string> page_scripts) override;
  void load_page(std::string_view window, std::string_view url) override;
  void evaluate(std::string_view window, std::string_view script) override;
  NativeWindow native_window(std::string_view window) override;

  void run_loop() override { loop_.run(); }
  void quit_loop() override { loop_.quit(); }
  void post(std::function<void()> task) override { loop_.post(std::move(task)); }

  bool message_box(NativeWindow parent, const std::string& title, const std::string& text, bool ask) override;
  std::optional<std::string> pick_folder() override { return pick_folder_dialog(); }
  std::expected<void, std::string> open_url(const std::string& url) override { return open_with_system(url); }

 private:
  // One entry per created frame. Erasing the entry destroys the frame and releases the controller
  // and the view.
  struct Window {
    std::string label;
    std::unique_ptr<FrameWindow> frame;
    std::string document_script;
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> view;
    bool ready = false;                   // the document script is in place: the view may navigate
    std::optional<std::string> pending;  // the page to load once it is ready
  };

  Window* find(std::string_view label);
  // A failure of start-up after the loop began: the window cannot be shown.
  [[noreturn]] void fail(const std::string& message) const { fail_at_startup(product_name_, message); }
  void environment_created(HRESULT result, ICoreWebView2Environment* environment);
  void create_view(Window& window);
  void view_created(const std::string& label, HRESULT result, ICoreWebView2Controller* controller);
  void set_up_view(Window& window);
  void navigate(Window& window, const std::string& url);
  void window_destroyed(const std::string& label);

  // Declared first, so it is destroyed last, after windows_ and the environment.
  MainLoop loop_;
  BackendEvents* events_ = nullptr;
  const Assets* assets_ = nullptr;
  std::string product_name_;
  ComPtr<ICoreWebView2Environment> environment_;
  std::vector<std::unique_ptr<Window>> windows_;
  // Set by the destructor so that windows going away then are not reported as closed.
  bool closing_ = false;
};

WebView2Backend::~WebView2Backend() {
  // The core has gone already: the windows go without telling it.
  closing_ = true;
  for (auto& window : windows_) {
    // Each controller is closed before the clear below destroys its frame window.
    if (window->controller) window->controller->Close();
  }
  windows_.clear();
}

std::expected<void, std::string> WebView2Backend::start(const Context& context, BackendEvents& events) {
  // WebView2 and the shell's dialogs live in a single-threaded apartment on the main thread.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  // S_FALSE, when COM was already started on this thread, counts as success; a different apartment
  // mode fails here.
  if (FAILED(com)) return std::unexpected("cannot start COM on the main thread: " + error_text(com));
  const auto& found = loader();
  if (!found) return std::unexpected(found.error());
  // The order is COM, the loader, then the loop's window; any failure returns before events_, the
  // assets and the product name are set.
  if (auto opened = loop_.open(); !opened) return opened;
  events_ = &events;
  assets_ = context.assets.get();
  product_name_ = context.config.product_name;

  // The web view's own files: the local application-data folder joined with the identifier.
  std::wstring data_folder;
  // Without that folder the path stays empty and null is passed, so WebView2 picks its own default
  // folder.
  if (auto local = platform::local_app_data_folder()) data_folder = (*local / wide(context.config.identifier)).wstring();
  // Only the request is made here. The environment arrives later in environment_created, once
  // run_loop is pumping messages.
  const HRESULT result = found->create_environment(
      nullptr, data_folder.empty() ? nullptr : data_folder.c_str(), nullptr,
      callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
          IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
          [this](HRESULT created, ICoreWebView2Environment* environment) {
            environment_created(created, environment);
            return S_OK;
          })
          .get());
  // A failure of the request itself is returned as an error; a failure reported later through the
  // callback ends the process through fail.
  if (FAILED(result)) return std::unexpected("cannot create the WebView2 environment: " + error_text(result));
  return {};
}

// Labels are compared in order and the first match wins. The result is null when no window has the
// label, as after it was closed.
WebView2Backend::Window* WebView2Backend::find(std::string_view label) {
  for (auto& window : windows_) {
    if (window->label == label) return window.get();
  }
  return nullptr;
}

void WebView2Backend::create_window(const WindowConfig& config, const Icon& icon, std::span<const std::string> page_scripts) {
  auto window = std::make_unique<Window>();
  window->label = config.label;
  // Built once per window, here, and added in set_up_view when the window's view exists.
  window->document_script = document_script(APP_ORIGIN, page_scripts);
  Window* raw = window.get();
  FrameWindow::Events events;
  // The raw pointer stays valid for as long as these callbacks can run, because the Window owns
  // the frame that holds them.
  events.resized = [raw](RECT client) {
    if (raw->controller) raw->controller->put_Bounds(client);
  };
  events.moved = [raw] {
    if (raw->controller) raw->controller->NotifyParentWindowPositionChanged();
  };
  events.focused = [raw] {
    if (raw->controller) raw->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  };
  // This callback captures the label rather than the pointer and looks the window up again when it
  // runs.
  events.destroyed = [this, label = config.label] { window_destroyed(label); };
  auto frame = FrameWindow::create(config, icon, std::move(events));
  // A frame that the system refuses ends the process, since fail does not return.
  if (!frame) fail(frame.error());
  window->frame = std::move(*frame);
  windows_.push_back(std::move(window));
  // If the environment is not ready yet, environment_created makes the views of all windows
  // created so far. Each window therefore gets its view by exactly one of the two paths.
  if (environment_) create_view(*raw);
}

void WebView2Backend::environment_created(HRESULT result, ICoreWebView2Environment* environment) {
  // A success code that comes with a null environment is treated as a failure as well.
  if (FAILED(result) || environment == nullptr) fail("cannot create the WebView2 environment: " + error_text(result));
  // Kept for the backend's lifetime; each later create_view and every resource response use it.
  environment_ = ComPtr<ICoreWebView2Environment>(environment);
  for (auto& window : windows_) create_view(*window);
}

void WebView2Backend::create_view(Window& window) {
  const HRESULT result = environment_->CreateCoreWebView2Controller(
      window.frame->handle(),
      callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
          IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
          [this, label = window.label](HRESULT created, ICoreWebView2Controller* controller) {
            view_created(label, created, controller);
            return S_OK;
          })
          .get());
  if (FAILED(result)) fail("cannot create the web view of the window \"" + window.label + "\": " + error_text(result));
}

void WebView2Backend::view_created(const std::string& label, HRESULT result, ICoreWebView2Controller* controller) {
  Window* window = find(label);
  if (window == nullptr) {
    // Closed while its view was made.
    if (controller != nullptr) controller->Close();
    return;
  }
  // A view that could not be made ends the process, because the window cannot be shown without it.
  if (FAILED(result) || controller == nullptr) {
    fail("cannot create the web view of the window \"" + label + "\": " + error_text(result));
  }
  window->controller = ComPtr<ICoreWebView2Controller>(controller);
  result = controller->get_CoreWebView2(window->view.put());
  if (FAILED(result)) fail("cannot reach the web view of the window \"" + label + "\": " + error_text(result));
  set_up_view(*window);
}

void WebView2Backend::set_up_view(Window& window) {
  ICoreWebView2* view = window.view.get();
  ComPtr<ICoreWebView2Settings> settings;
  // If the settings cannot be read, the view keeps its defaults.
  if (SUCCEEDED(view->get_Settings(settings.put()))) {
    settings->put_AreDevToolsEnabled(DEVELOPER_TOOLS);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_AreHostObjectsAllowed(FALSE);
    settings->put_IsZoomControlEnabled(FALSE);
  }
  // Files dropped onto the window are the framework's: left to the view, a drop would load the
  // file in place of the page.
  if (auto controller4 = window.controller.query<ICoreWebView2Controller4>(IID_ICoreWebView2Controller4)) {
    controller4->put_AllowExternalDrop(FALSE);
  }

  const std::wstring filter = wide(APP_ORIGIN) + L"/*";
  // Where the newer interface exists, the filter is registered for every request source kind.
  // Older runtimes take it with their default source kinds.
  if (auto view22 = window.view.query<ICoreWebView2_22>(IID_ICoreWebView2_22)) {
    view22->AddWebResourceRequestedFilterWithRequestSourceKinds(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
                                                                COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
  } else {
    view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  }
  // One token is reused for every registration and is not kept, so the handlers stay registered
  // for the life of the view.
  EventRegistrationToken token{};
  view->add_WebResourceRequested(
      callback<ICoreWebView2WebResourceRequestedEventHandler>(
          IID_ICoreWebView2WebResourceRequestedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            return answer_resource_request(environment_.get(), *assets_, APP_ORIGIN, args);
          })
          .get(),
      &token);
  view->add_NavigationStarting(callback<ICoreWebView2NavigationStartingEventHandler>(
                                   IID_ICoreWebView2NavigationStartingEventHandler,
                                   [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                                     // A top-frame navigation can leave the origin only by being
                                     // cancelled here.
                                     return keep_to_origin(APP_ORIGIN, args);
                                   })
                                   .get(),
                               &token);
  view->add_FrameNavigationStarting(callback<ICoreWebView2NavigationStartingEventHandler>(
                                        IID_ICoreWebView2NavigationStartingEventHandler,
                                        [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                                          return refuse_frame_navigation(args);
                                        })
                                        .get(),
                                    &token);
  view->add_NewWindowRequested(callback<ICoreWebView2NewWindowRequestedEventHandler>(
                                   IID_ICoreWebView2NewWindowRequestedEventHandler,
                                   [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                                     return refuse_new_window(args);
                                   })
                                   .get(),
                               &token);
  view->add_WebMessageReceived(callback<ICoreWebView2WebMessageReceivedEventHandler>(
                                   IID_ICoreWebView2WebMessageReceivedEventHandler,
                                   [this, label = window.label](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                                     // The label tells the core which window the message came
                                     // from.
                                     return deliver_message(*events_, label, args);
                                   })
                                   .get(),
                               &token);
  // A new document of the top frame: the old one's calls and listeners are gone.
  view->add_ContentLoading(callback<ICoreWebView2ContentLoadingEventHandler>(
                               IID_ICoreWebView2ContentLoadingEventHandler,
                               [this, label = window.label](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
                                 events_->document_changed(label);
                                 return S_OK;
                               })
                               .get(),
                           &token);
  view->add_WindowCloseRequested(callback<ICoreWebView2WindowCloseRequestedEventHandler>(
                                     IID_ICoreWebView2WindowCloseRequestedEventHandler,
                                     [this, label = window.label](ICoreWebView2*, IUnknown*) {
                                       // A page calling window.close() posts WM_CLOSE to its
                                       // frame. The frame's destruction then runs
                                       // window_destroyed.
                                       if (Window* w = find(label)) w->frame->close();
                                       return S_OK;
                                     })
                                     .get(),
                                 &token);
  // The frame's earlier WM_SIZE messages found no controller yet, so the bounds are set once here;
  // later changes come through resized.
  window.controller->put_Bounds(window.frame->client_area());

  // The scripts must be in place before the first navigation, and adding them completes later.
  const HRESULT result = view->AddScriptToExecuteOnDocumentCreated(
      wide(window.document_script).c_str(),
      callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
          IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
          [this, label = window.label](HRESULT added, LPCWSTR) {
            // Looked up again, because the window may have closed while the script was being
            // added, and then nothing is done.
            Window* w = find(label);
            if (w == nullptr) return S_OK;
            if (FAILED(added)) fail("cannot add the page scripts of the window \"" + label + "\": " + error_text(added));
            w->ready = true;
            // The pending URL is cleared as it is taken, so it is navigated to only once.
            if (w->pending) navigate(*w, *std::exchange(w->pending, std::nullopt));
            return S_OK;
          })
          .get());
  if (FAILED(result)) fail("cannot add the page scripts of the window \"" + window.label + "\": " + error_text(result));
}

void WebView2Backend::load_page(std::string_view window, std::string_view url) {
  Window* w = find(window);
  if (w == nullptr) return;
  // Before ready, a navigation could reach a document without the page scripts, so the URL waits.
  if (w->ready) {
    navigate(*w, std::string(url));
  } else {
    // Only the last URL requested before ready is loaded; an earlier one is replaced.
    w->pending = std::string(url);
  }
}

void WebView2Backend::navigate(Window& window, const std::string& url) {
  const HRESULT result = window.view->Navigate(wide(url).c_str());
  // A failure to start the navigation ends the process.
  if (FAILED(result)) fail("cannot load " + url + " in the window \"" + window.label + "\": " + error_text(result));
}

void WebView2Backend::evaluate(std::string_view window, std::string_view script) {
  Window* w = find(window);
  // Before the view is ready no document of ours exists that could be waiting for an answer.
  if (w == nullptr || !w->ready) return;
  // The script's result is discarded, and the completion handler only satisfies the call.
  w->view->ExecuteScript(wide(script).c_str(),
                         callback<ICoreWebView2ExecuteScriptCompletedHandler>(
                             IID_ICoreWebView2ExecuteScriptCompletedHandler, [](HRESULT, LPCWSTR) { return S_OK; })
                             .get());
}

NativeWindow WebView2Backend::native_window(std::string_view window) {
  Window* w = find(window);
  // An unknown label gives a null handle, which message_box passes on as no owner.
  return NativeWindow{w != nullptr && w->frame ? static_cast<void*>(w->frame->handle()) : nullptr};
}

void WebView2Backend::window_destroyed(const std::string& label) {
  Window* window = find(label);
  if (window == nullptr) return;
  // The controller is closed while its parent window still exists.
  if (window->controller) window->controller->Close();
  // The frame is being destroyed and goes with its entry; its destructor has nothing left to do.
  std::erase_if(windows_, [&](const auto& w) { return w.get() == window; });
  // Not reported while the backend itself is being destroyed.
  if (!closing_) events_->window_closed(label);
}

bool WebView2Backend::message_box(NativeWindow parent, const std::string& title, const std::string& text, bool ask) {
  // When asking, the box shows OK and Cancel, and the result is true only for OK; Cancel or
  // closing the box gives false.
  const UINT style = ask ? MB_OKCANCEL | MB_ICONQUESTION : MB_OK | MB_ICONINFORMATION;
  return show_message_box(static_cast<HWND>(parent.handle), title, text, style) == IDOK;
}

}  // namespace

// Each call makes a new backend that start has not yet run on.
BackendPtr native_backend() { return BackendPtr(new WebView2Backend()); }

}  // namespace tandrel::shell
