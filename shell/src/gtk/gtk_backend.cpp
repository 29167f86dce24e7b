// The GTK 3 + WebKitGTK 4.1 backend: one GtkWindow with one WebKitWebView per configured window,
// the page served under the "tandrel" scheme, and GTK's dialogs.
#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "asset_scheme.hpp"
#include "backend.hpp"
#include "page_origin.hpp"
#include "tandrel/platform.hpp"
#include "tandrel/shell/native_backend.hpp"

namespace tandrel::shell {

namespace {

constexpr std::string_view APP_SCHEME = "tandrel";
constexpr std::string_view APP_ORIGIN = "tandrel://localhost";
// The bridge's transport: WebKit's message handler "tandrel".
constexpr std::string_view TRANSPORT =
    "(() => { const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tandrel;"
    " return handler ? handler.postMessage.bind(handler) : null; })()";
// Set by the window test only: lets WebKitWebDriver drive the page.
constexpr const char* AUTOMATION_VARIABLE = "TANDREL_AUTOMATION";

WebKitWebContext* new_web_context(const Config& config) {
  WebKitWebsiteDataManager* data = nullptr;
  if (auto local = platform::local_app_data_folder()) {
    const platform::Path folder = *local / config.identifier;
    const std::string base = folder.string();
    const std::string cache = (folder / "cache").string();
    data = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                           cache.c_str(), nullptr);
  } else {
    data = webkit_website_data_manager_new_ephemeral();
  }
  WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  // Module scripts are fetched in CORS mode; our own scheme must allow it.
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(APP_SCHEME).c_str());
  return web_context;
}

void add_page_script(WebKitUserContentManager* content, const std::string& source) {
  const std::string origin_pattern = std::string(APP_ORIGIN) + "/*";
  const char* allow[] = {origin_pattern.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

// The top frame stays on the application's documents and no frame inside it holds a document at
// all. WebKitGTK does not say which frame a navigation is for, so every frame is kept to the
// application origin, and the documents of inner frames are refused when they arrive: the one
// document that holds the bridge is then the only one that can post to it.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri != nullptr && is_app_address(uri, APP_ORIGIN)) return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      // External links go to the URL opener from the page; the set of windows is fixed.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      if (webkit_response_policy_decision_is_main_frame_main_resource(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
        return FALSE;
      }
      webkit_policy_decision_ignore(decision);
      return TRUE;
  }
  return FALSE;
}

class GtkBackend final : public Backend {
 public:
  ~GtkBackend() override;

  std::expected<void, std::string> start(const Context& context, BackendEvents& events) override;
  std::string_view app_origin() const override { return APP_ORIGIN; }
  std::string_view bridge_transport() const override { return TRANSPORT; }

  void create_window(const WindowConfig& config, const Icon& icon, std::span<const std::string> page_scripts) override;
  void load_page(std::string_view window, std::string_view url) override;
  void evaluate(std::string_view window, std::string_view script) override;
  NativeWindow native_window(std::string_view window) override;

  void run_loop() override { gtk_main(); }
  void quit_loop() override {
    if (gtk_main_level() > 0) gtk_main_quit();
  }
  void post(std::function<void()> task) override;

  bool message_box(NativeWindow parent, const std::string& title, const std::string& text, bool ask) override;
  std::optional<std::string> pick_folder() override;
  std::expected<void, std::string> open_url(const std::string& url) override;

 private:
  struct Window {
    GtkBackend* backend = nullptr;
    std::string label;
    GtkWidget* widget = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
  };

  Window* find(std::string_view label);
  void forget(Window* window);

  BackendEvents* events_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  bool automation_ = false;
  bool closing_ = false;
  std::vector<std::unique_ptr<Window>> windows_;
};

GtkBackend::~GtkBackend() {
  // The core has gone already: the windows go without telling it.
  closing_ = true;
  std::vector<GtkWidget*> widgets;
  for (const auto& window : windows_) widgets.push_back(window->widget);
  for (GtkWidget* widget : widgets) gtk_widget_destroy(widget);
  // Each web view held its own reference; this one is the backend's.
  if (web_context_ != nullptr) g_object_unref(web_context_);
}

std::expected<void, std::string> GtkBackend::start(const Context& context, BackendEvents& events) {
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::unexpected(std::string("cannot open a display: set DISPLAY (or WAYLAND_DISPLAY) to a running one"));
  }
  events_ = &events;
  const auto automation = platform::environment_text(AUTOMATION_VARIABLE);
  automation_ = automation && *automation == "1";
  web_context_ = new_web_context(context.config);
  gtk::register_asset_scheme(web_context_, APP_SCHEME, *context.assets);
  if (!automation_) return {};

  struct Automation {
    GtkBackend* backend;
    const PackageInfo* package;
  };
  webkit_web_context_set_automation_allowed(web_context_, TRUE);
  g_signal_connect_data(
      web_context_, "automation-started",
      G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
        const auto* a = static_cast<Automation*>(data);
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, a->package->name.c_str());
        const SemVer& v = a->package->version;
        webkit_application_info_set_version(info, static_cast<guint64>(v.major), static_cast<guint64>(v.minor),
                                            static_cast<guint64>(v.patch));
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        // The driver takes over the first window's view instead of opening one.
        g_signal_connect(session, "create-web-view",
                         G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                           auto* backend = static_cast<GtkBackend*>(d);
                           return backend->windows_.empty() ? nullptr : backend->windows_.front()->view;
                         }),
                         a->backend);
      }),
      new Automation{this, &context.package_info}, +[](gpointer data, GClosure*) { delete static_cast<Automation*>(data); },
      GConnectFlags{});
  return {};
}

GtkBackend::Window* GtkBackend::find(std::string_view label) {
  for (auto& window : windows_) {
    if (window->label == label) return window.get();
  }
  return nullptr;
}

void GtkBackend::create_window(const WindowConfig& config, const Icon& icon, std::span<const std::string> page_scripts) {
  auto window = std::make_unique<Window>();
  window->backend = this;
  window->label = config.label;

  window->content = webkit_user_content_manager_new();
  for (const std::string& script : page_scripts) add_page_script(window->content, script);
  webkit_user_content_manager_register_script_message_handler(window->content, "tandrel");

  window->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                              window->content, "is-controlled-by-automation",
                                              automation_ ? TRUE : FALSE, nullptr));
  // The framework takes files dropped onto the window: left to the web view, a drop would load the
  // file in place of the page and the report on show would be gone.
  gtk_drag_dest_unset(GTK_WIDGET(window->view));

  window->widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gtk_window = GTK_WINDOW(window->widget);
  gtk_window_set_title(gtk_window, config.title.c_str());
  gtk_window_set_default_size(gtk_window, config.width, config.height);
  gtk_window_set_resizable(gtk_window, config.resizable ? TRUE : FALSE);
  if (config.min_width || config.min_height) {
    GdkGeometry hints{};
    hints.min_width = config.min_width.value_or(0);
    hints.min_height = config.min_height.value_or(0);
    gtk_window_set_geometry_hints(gtk_window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  GBytes* pixels = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, Icon::size, Icon::size, Icon::size * 4);
  gtk_window_set_icon(gtk_window, pixbuf);
  g_object_unref(pixbuf);
  g_bytes_unref(pixels);
  gtk_container_add(GTK_CONTAINER(window->widget), GTK_WIDGET(window->view));

  Window* raw = window.get();
  g_signal_connect(window->content, "script-message-received::tandrel",
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
                     const auto* w = static_cast<Window*>(data);
                     JSCValue* value = webkit_javascript_result_get_js_value(result);
                     if (!jsc_value_is_string(value)) return;
                     char* text = jsc_value_to_string(value);
                     const char* uri = webkit_web_view_get_uri(w->view);
                     // WebKitGTK does not say which frame posted; decide_policy leaves the top frame the
                     // only one with a document.
                     w->backend->events_->message_received(w->label, MessageSource{uri != nullptr ? uri : "", true}, text);
                     g_free(text);
                   }),
                   raw);
  g_signal_connect(window->view, "decide-policy", G_CALLBACK(decide_policy), raw);
  g_signal_connect(window->view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     const auto* w = static_cast<Window*>(data);
                     if (event == WEBKIT_LOAD_COMMITTED) w->backend->events_->document_changed(w->label);
                   }),
                   raw);
  g_signal_connect(window->view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     gtk_widget_destroy(static_cast<Window*>(data)->widget);
                   }),
                   raw);
  g_signal_connect(window->widget, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* w = static_cast<Window*>(data);
                     w->backend->forget(w);
                   }),
                   raw);
  gtk_widget_show_all(window->widget);
  windows_.push_back(std::move(window));
}

void GtkBackend::forget(Window* window) {
  // Nothing of this window may call back once it is gone.
  g_signal_handlers_disconnect_by_data(window->content, window);
  g_signal_handlers_disconnect_by_data(window->view, window);
  g_signal_handlers_disconnect_by_data(window->widget, window);
  g_object_unref(window->content);
  const std::string label = window->label;
  std::erase_if(windows_, [&](const auto& w) { return w.get() == window; });
  if (!closing_) events_->window_closed(label);
}

void GtkBackend::load_page(std::string_view window, std::string_view url) {
  if (Window* w = find(window)) webkit_web_view_load_uri(w->view, std::string(url).c_str());
}

void GtkBackend::evaluate(std::string_view window, std::string_view script) {
  Window* w = find(window);
  if (w == nullptr) return;
  const std::string text(script);
  webkit_web_view_evaluate_javascript(w->view, text.c_str(), static_cast<gssize>(text.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

NativeWindow GtkBackend::native_window(std::string_view window) {
  Window* w = find(window);
  return NativeWindow{w != nullptr ? static_cast<void*>(w->widget) : nullptr};
}

void GtkBackend::post(std::function<void()> task) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)), +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool GtkBackend::message_box(NativeWindow parent, const std::string& title, const std::string& text, bool ask) {
  GtkWidget* dialog = gtk_message_dialog_new(
      parent.handle != nullptr ? GTK_WINDOW(parent.handle) : nullptr,
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      ask ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, ask ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return response == GTK_RESPONSE_OK;
}

std::optional<std::string> GtkBackend::pick_folder() {
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  std::optional<std::string> chosen;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
      chosen = name;
      g_free(name);
    } else if (char* uri = gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(chooser))) {
      chosen = uri;  // an address with no local path is answered as its text
      g_free(uri);
    }
  }
  g_object_unref(chooser);
  return chosen;
}

std::expected<void, std::string> GtkBackend::open_url(const std::string& url) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
  std::string message = error != nullptr ? error->message : "no application opens this url";
  g_clear_error(&error);
  return std::unexpected(message);
}

}  // namespace

BackendPtr native_backend() { return BackendPtr(new GtkBackend()); }

}  // namespace tandrel::shell
