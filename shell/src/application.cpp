#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>

#include "application_impl.hpp"
#include "platform/platform.hpp"
#include "tandrel/json_writer.hpp"

namespace tandrel::shell {

namespace {

// Set by the window test only: lets WebKitWebDriver drive the page.
constexpr const char* AUTOMATION_VARIABLE = "TANDREL_AUTOMATION";

InvokeAnswer rejection(std::string_view text) { return {false, json_string(text)}; }

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

void add_page_script(WebKitUserContentManager* content, std::string_view source) {
  const std::string origin_pattern = std::string(APP_ORIGIN) + "/*";
  const char* allow[] = {origin_pattern.c_str(), nullptr};
  const std::string text(source);
  // Only pages of our own origin get the bridge and its key, never a page the view navigated to.
  WebKitUserScript* script = webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

PageContext page_context(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  const std::string prefix = std::string(APP_ORIGIN) + "/";
  return uri != nullptr && std::string_view(uri).starts_with(prefix) ? PageContext::Local : PageContext::Remote;
}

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

}  // namespace

// ---- builder ----------------------------------------------------------------------------------

ApplicationBuilder::ApplicationBuilder() = default;
ApplicationBuilder::~ApplicationBuilder() = default;

ApplicationBuilder& ApplicationBuilder::plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}
ApplicationBuilder& ApplicationBuilder::context(Context context) {
  context_ = std::move(context);
  return *this;
}
ApplicationBuilder& ApplicationBuilder::invoke_handler(InvokeHandler handler) {
  handler_ = std::move(handler);
  return *this;
}
ApplicationBuilder& ApplicationBuilder::setup(SetupRoutine routine) {
  setup_ = std::move(routine);
  return *this;
}

std::expected<std::unique_ptr<Application>, std::string> ApplicationBuilder::build() {
  if (!context_) return std::unexpected(std::string("no application context was given"));
  if (!context_->assets) return std::unexpected(std::string("the application context has no assets"));
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::unexpected(std::string("cannot open a display: set DISPLAY (or WAYLAND_DISPLAY) to a running one"));
  }
  auto impl = std::make_unique<Application::Impl>();
  impl->context = std::move(*context_);
  impl->plugins = std::move(plugins_);
  impl->handler = std::move(handler_);
  impl->setup = std::move(setup_);
  impl->page_key = new_page_key();
  const auto automation = platform::environment_text(AUTOMATION_VARIABLE);
  impl->automation = automation && *automation == "1";
  context_.reset();

  impl->context.assets->setup();
  impl->web_context = new_web_context(impl->context.config);
  register_asset_scheme(impl->web_context, *impl->context.assets);
  if (impl->automation) {
    webkit_web_context_set_automation_allowed(impl->web_context, TRUE);
    g_signal_connect(impl->web_context, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                       auto* self = static_cast<Application::Impl*>(data);
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, self->context.package_info.name.c_str());
                       const SemVer& v = self->context.package_info.version;
                       webkit_application_info_set_version(info, static_cast<guint64>(v.major),
                                                           static_cast<guint64>(v.minor),
                                                           static_cast<guint64>(v.patch));
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       // The driver takes over the first window's view instead of opening one.
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                                          auto* impl = static_cast<Application::Impl*>(d);
                                          return impl->windows.empty() ? nullptr : impl->windows.front()->view;
                                        }),
                                        self);
                     }),
                     impl.get());
  }

  for (const WindowConfig& window : impl->context.config.windows) impl->create_window(window);
  if (impl->windows.empty()) return std::unexpected(std::string("the configuration names no window"));
  auto app = std::make_unique<Application>(std::move(impl));
  return app;
}

// ---- application ------------------------------------------------------------------------------

Application::Application(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) { impl_->owner = this; }
Application::~Application() = default;

const Context& Application::context() const { return impl_->context; }

int Application::run() {
  g_idle_add_full(
      G_PRIORITY_HIGH,
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<Impl*>(data);
        if (self->setup) {
          if (auto done = self->setup(*self->owner); !done) platform::fail_fast("failed to setup app: " + done.error());
        }
        self->setup_done = true;
        self->answer_waiting_calls();
        return G_SOURCE_REMOVE;
      },
      impl_.get(), nullptr);
  gtk_main();
  return impl_->exit_code;
}

void Application::exit(int code) {
  impl_->exit_code = code;
  if (gtk_main_level() > 0) gtk_main_quit();
}

void Application::emit(std::string_view event, std::string_view payload_json) {
  struct Emission {
    Impl* impl;
    std::string event;
    std::string payload;
  };
  auto* emission = new Emission{impl_.get(), std::string(event), std::string(payload_json)};
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        const auto* e = static_cast<Emission*>(data);
        e->impl->deliver(e->event, e->payload);
        return G_SOURCE_REMOVE;
      },
      emission, +[](gpointer data) { delete static_cast<Emission*>(data); });
}

// ---- windows ----------------------------------------------------------------------------------

Window* Application::Impl::find_window(std::string_view label) {
  for (auto& window : windows) {
    if (window->label == label) return window.get();
  }
  return nullptr;
}

void Application::Impl::create_window(const WindowConfig& config) {
  auto window = std::make_unique<Window>();
  window->label = config.label;

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  add_page_script(content, replace_all(std::string(page_scripts::bridge), "@PAGE_KEY@", page_key));
  for (const auto& plugin : plugins) add_page_script(content, plugin->page_script());
  webkit_user_content_manager_register_script_message_handler(content, "tandrel");

  window->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                              content, "is-controlled-by-automation", automation ? TRUE : FALSE,
                                              nullptr));
  g_object_unref(content);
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
  const Icon& icon = context.default_window_icon;
  GBytes* pixels = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, Icon::size, Icon::size, Icon::size * 4);
  gtk_window_set_icon(gtk_window, pixbuf);
  g_object_unref(pixbuf);
  g_bytes_unref(pixels);
  gtk_container_add(GTK_CONTAINER(window->widget), GTK_WIDGET(window->view));

  Window* raw = window.get();
  struct Link {
    Impl* impl;
    Window* window;
  };
  auto* link = new Link{this, raw};
  const auto free_link = +[](gpointer data, GClosure*) { delete static_cast<Link*>(data); };
  g_signal_connect_data(content, "script-message-received::tandrel",
                        G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
                          const auto* l = static_cast<Link*>(data);
                          JSCValue* value = webkit_javascript_result_get_js_value(result);
                          if (!jsc_value_is_string(value)) return;
                          char* text = jsc_value_to_string(value);
                          l->impl->receive(*l->window, text);
                          g_free(text);
                        }),
                        link, free_link, GConnectFlags{});
  g_signal_connect(window->view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     auto* l = static_cast<Link*>(data);
                     if (event != WEBKIT_LOAD_COMMITTED) return;
                     // A new document: the old one's listeners and pending calls are gone with it.
                     ++l->window->generation;
                     l->impl->listeners.clear_window(l->window->label);
                   }),
                   link);
  g_signal_connect(window->view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     gtk_widget_destroy(static_cast<Link*>(data)->window->widget);
                   }),
                   link);
  g_signal_connect(window->widget, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* l = static_cast<Link*>(data);
                     Impl* impl = l->impl;
                     const std::string label = l->window->label;
                     impl->listeners.clear_window(label);
                     std::erase_if(impl->windows, [&](const auto& w) { return w->label == label; });
                     if (impl->windows.empty() && gtk_main_level() > 0) gtk_main_quit();
                   }),
                   link);

  const std::string url = std::string(APP_ORIGIN) + "/" + config.url;
  webkit_web_view_load_uri(window->view, url.c_str());
  gtk_widget_show_all(window->widget);
  windows.push_back(std::move(window));
}

void Application::Impl::evaluate(Window& window, const std::string& script) {
  webkit_web_view_evaluate_javascript(window.view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

// ---- calls ------------------------------------------------------------------------------------

void Application::Impl::receive(Window& window, std::string_view message) {
  auto call = parse_bridge_call(message, page_key);
  if (!call) {
    std::fprintf(stderr, "tandrel: refused a page message: %s\n", call.error().c_str());
    return;
  }
  waiting.push_back({window.label, window.generation, std::move(*call)});
  answer_waiting_calls();
}

void Application::Impl::answer_waiting_calls() {
  if (!setup_done || answering) return;
  answering = true;
  while (!waiting.empty()) {
    Waiting next = std::move(waiting.front());
    waiting.pop_front();
    Window* window = find_window(next.window);
    if (window == nullptr || window->generation != next.generation) continue;
    InvokeAnswer result = answer(*window, next.call);
    if (!nlohmann::json::accept(result.json)) {
      result = rejection("the answer of " + next.call.cmd + " is not valid JSON");
    }
    // The window may have closed, or loaded another page, while the call ran.
    window = find_window(next.window);
    if (window != nullptr && window->generation == next.generation) {
      evaluate(*window, settle_script(next.call.call, result.ok, result.json));
    }
  }
  answering = false;
}

InvokeAnswer Application::Impl::answer(Window& window, const BridgeCall& call) {
  if (call.refusal) return rejection(*call.refusal);
  if (!is_builtin_operation(call.cmd)) {
    std::optional<InvokeAnswer> answered;
    if (handler) answered = handler(call.cmd, call.args_json);
    if (!answered) return rejection("command " + call.cmd + " not found");
    return std::move(*answered);
  }
  if (!operation_allowed(context.access, window.label, page_context(window.view), call.cmd)) {
    return rejection(call.cmd + " not allowed on window \"" + window.label + "\"");
  }
  const std::size_t dot = call.cmd.find('.');
  const std::string_view service = std::string_view(call.cmd).substr(0, dot);
  const std::string_view operation = std::string_view(call.cmd).substr(dot + 1);
  if (service == "event") return answer_event_call(window, operation, call.args_json);
  for (const auto& plugin : plugins) {
    if (plugin->service() != service) continue;
    if (auto answered = plugin->call(PluginCall{*owner, window.label, operation, call.args_json})) return *answered;
  }
  return rejection(call.cmd + " is granted but not carried out by this program");
}

InvokeAnswer Application::Impl::answer_event_call(Window& window, std::string_view operation,
                                                  std::string_view args_json) {
  const nlohmann::json args = nlohmann::json::parse(args_json, nullptr, false);
  const auto event = args.find("event");
  if (event == args.end() || !event->is_string() || event->get_ref<const std::string&>().empty()) {
    return rejection("invalid args `event` for event." + std::string(operation) + ": expected a non-empty text");
  }
  const std::string& name = event->get_ref<const std::string&>();
  if (operation == "listen") {
    const auto target = args.find("target");
    if (target != args.end() && !(target->is_object() && target->value("kind", "") == "Any")) {
      return rejection("invalid args `target` for event.listen: only {\"kind\":\"Any\"} is supported");
    }
    const auto handler_id = args.find("handler");
    if (handler_id == args.end() || !handler_id->is_number_unsigned() || handler_id->get<std::uint64_t>() > UINT32_MAX) {
      return rejection("invalid args `handler` for event.listen: expected a callback id");
    }
    const std::uint32_t id = listeners.listen(window.label, name, handler_id->get<std::uint32_t>());
    return {true, std::to_string(id)};
  }
  if (operation == "unlisten") {
    const auto id = args.find("eventId");
    if (id == args.end() || !id->is_number_unsigned() || id->get<std::uint64_t>() > UINT32_MAX) {
      return rejection("invalid args `eventId` for event.unlisten: expected a listener id");
    }
    listeners.unlisten(window.label, name, id->get<std::uint32_t>());
    return {true, "null"};
  }
  return rejection("event." + std::string(operation) + " is granted but not carried out by this program");
}

void Application::Impl::deliver(std::string_view event, std::string_view payload_json) {
  if (!nlohmann::json::accept(payload_json)) {
    std::fprintf(stderr, "tandrel: dropped event %.*s: its payload is not valid JSON\n", static_cast<int>(event.size()),
                 event.data());
    return;
  }
  for (const EventListener& listener : listeners.of_event(event)) {
    if (Window* window = find_window(listener.window)) {
      evaluate(*window, delivery_script(listener.handler, event, listener.id, payload_json));
    }
  }
}


}  // namespace tandrel::shell
