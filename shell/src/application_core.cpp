#include "application_core.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>

#include "event_service.hpp"
#include "page_origin.hpp"
#include "tandrel/platform.hpp"
#include "tandrel/shell/access.hpp"

namespace tandrel::shell {

namespace {

void note(const std::string& text) { std::fprintf(stderr, "tandrel: %s\n", text.c_str()); }

}  // namespace

ApplicationCore::ApplicationCore(Backend& backend, Application& owner, Parts parts)
    : backend_(backend),
      owner_(owner),
      context_(std::move(parts.context)),
      plugins_(std::move(parts.plugins)),
      handler_(std::move(parts.handler)),
      setup_(std::move(parts.setup)),
      page_key_(new_page_key()),
      handoff_([&backend](std::function<void()> task) { backend.post(std::move(task)); }) {}

ApplicationCore::~ApplicationCore() { close(); }

void ApplicationCore::close() {
  handoff_.close();
  calls_.wait_for_all();
}

std::expected<void, std::string> ApplicationCore::open_windows() {
  std::vector<std::string> scripts{bridge_script(page_key_, backend_.bridge_transport())};
  for (const auto& plugin : plugins_) scripts.emplace_back(plugin->page_script());
  for (const WindowConfig& config : context_.config.windows) {
    windows_.push_back({config.label, 0});
    backend_.create_window(config, context_.default_window_icon, scripts);
    backend_.load_page(config.label, std::string(backend_.app_origin()) + "/" + config.url);
  }
  if (windows_.empty()) return std::unexpected(std::string("the configuration names no window"));
  return {};
}

int ApplicationCore::run() {
  if (!setup_posted_) post([this] { set_up(); });
  setup_posted_ = true;
  backend_.run_loop();
  return exit_code_;
}

void ApplicationCore::set_up() {
  if (setup_) {
    if (auto done = setup_(owner_); !done) platform::fail_fast("failed to setup app: " + done.error());
  }
  setup_done_ = true;
  start_waiting_calls();
}

void ApplicationCore::exit(int code) {
  if (!handoff_.on_main_thread()) {
    post([this, code] { exit(code); });
    return;
  }
  exit_code_ = code;
  backend_.quit_loop();
}

void ApplicationCore::post(std::function<void()> task) {
  backend_.post([alive = std::weak_ptr<int>(lifetime_), task = std::move(task)] {
    if (!alive.expired()) task();
  });
}

// ---- windows ----------------------------------------------------------------------------------

ApplicationCore::WindowState* ApplicationCore::find_window(std::string_view label) {
  for (auto& window : windows_) {
    if (window.label == label) return &window;
  }
  return nullptr;
}

void ApplicationCore::document_changed(std::string_view window) {
  if (WindowState* state = find_window(window)) ++state->document;
  listeners_.clear_window(window);
}

void ApplicationCore::window_closed(std::string_view window) {
  listeners_.clear_window(window);
  std::erase_if(windows_, [&](const WindowState& w) { return w.label == window; });
  if (windows_.empty()) backend_.quit_loop();
}

// ---- calls ------------------------------------------------------------------------------------

void ApplicationCore::message_received(std::string_view window, const MessageSource& source, std::string_view message) {
  WindowState* state = find_window(window);
  if (state == nullptr) return;
  // The bridge, and so every promise that waits for an answer, lives only in the application's
  // own document in the top frame; whatever else posts gets no answer and is not carried out.
  if (!source.top_frame) {
    note("refused a call from a frame inside the page");
    return;
  }
  if (page_context_of(source.page_uri, backend_.app_origin()) != PageContext::Local) {
    note("refused a call from a page outside the application: " + std::string(source.page_uri));
    return;
  }
  auto call = parse_bridge_call(message, page_key_);
  if (!call) {
    note("refused a page message: " + call.error());
    return;
  }
  waiting_.push_back({state->label, state->document, std::move(*call)});
  if (setup_done_) start_waiting_calls();
}

void ApplicationCore::start_waiting_calls() {
  while (!waiting_.empty()) {
    PendingCall next = std::move(waiting_.front());
    waiting_.pop_front();
    start_call(std::move(next));
  }
}

void ApplicationCore::start_call(PendingCall pending) {
  const BridgeCall& call = pending.call;
  if (call.refusal) return settle(pending, rejection(*call.refusal));
  if (!is_builtin_operation(call.cmd)) {
    return start_off_main(std::move(pending), [this](const PendingCall& p) { return answer_command(p); });
  }
  // Only the application's own documents reach this point (see message_received).
  if (!operation_allowed(context_.access, pending.window, PageContext::Local, call.cmd)) {
    return settle(pending, rejection(call.cmd + " not allowed on window \"" + pending.window + "\""));
  }
  const std::size_t dot = call.cmd.find('.');
  const std::string service = call.cmd.substr(0, dot);
  const std::string operation = call.cmd.substr(dot + 1);
  // The event service keeps the listeners, which belong to the main loop; it answers at once.
  if (service == "event") return settle(pending, answer_event_call(listeners_, pending.window, operation, call.args_json));
  start_off_main(std::move(pending), [this, service, operation](const PendingCall& p) {
    return answer_service(p, service, operation);
  });
}

InvokeAnswer ApplicationCore::answer_command(const PendingCall& pending) {
  std::optional<InvokeAnswer> answered;
  if (handler_) answered = handler_(pending.call.cmd, pending.call.args_json);
  if (!answered) return rejection("command " + pending.call.cmd + " not found");
  return std::move(*answered);
}

InvokeAnswer ApplicationCore::answer_service(const PendingCall& pending, std::string_view service,
                                             std::string_view operation) {
  for (const auto& plugin : plugins_) {
    if (plugin->service() != service) continue;
    if (auto answered = plugin->call(PluginCall{owner_, pending.window, operation, pending.call.args_json})) {
      return std::move(*answered);
    }
  }
  return rejection(pending.call.cmd + " is granted but not carried out by this program");
}

void ApplicationCore::start_off_main(PendingCall pending, std::function<InvokeAnswer(const PendingCall&)> body) {
  calls_.start([this, pending = std::move(pending), body = std::move(body)]() mutable {
    InvokeAnswer answer = body(pending);
    if (!nlohmann::json::accept(answer.json)) {
      answer = rejection("the answer of " + pending.call.cmd + " is not valid JSON");
    }
    post([this, pending = std::move(pending), answer = std::move(answer)] { settle(pending, answer); });
  });
}

void ApplicationCore::settle(const PendingCall& pending, const InvokeAnswer& answer) {
  // The window may have closed, or loaded another document, while the call ran.
  const WindowState* state = find_window(pending.window);
  if (state == nullptr || state->document != pending.document) return;
  backend_.evaluate(pending.window, settle_script(pending.call.id_json, answer.ok, answer.json));
}

// ---- events -----------------------------------------------------------------------------------

void ApplicationCore::emit(std::string_view event, std::string_view payload_json) {
  post([this, event = std::string(event), payload = std::string(payload_json)] { deliver(event, payload); });
}

void ApplicationCore::deliver(std::string_view event, std::string_view payload_json) {
  if (!nlohmann::json::accept(payload_json)) {
    note("dropped event " + std::string(event) + ": its payload is not valid JSON");
    return;
  }
  for (const EventListener& listener : listeners_.of_event(event)) {
    if (find_window(listener.window) != nullptr) {
      backend_.evaluate(listener.window, delivery_script(listener.handler, event, listener.id, payload_json));
    }
  }
}

// ---- dialogs and the URL opener ---------------------------------------------------------------

bool ApplicationCore::with_dialog(const std::function<void()>& show) {
  if (handoff_.on_main_thread()) {
    show();
    return true;
  }
  // One dialog at a time: a second one waits here, off the main loop, until the first is closed.
  std::lock_guard lock(dialog_mutex_);
  return handoff_.run(show);
}

std::optional<std::string> ApplicationCore::pick_folder() {
  std::optional<std::string> chosen;
  with_dialog([&] { chosen = backend_.pick_folder(); });
  return chosen;
}

bool ApplicationCore::message_box(std::string_view window, const std::string& title, const std::string& text,
                                  bool ask) {
  bool ok = false;
  with_dialog([&] { ok = backend_.message_box(backend_.native_window(window), title, text, ask); });
  return ok;
}

std::expected<void, std::string> ApplicationCore::open_url(const std::string& url) {
  std::expected<void, std::string> opened = std::unexpected(std::string("the application is closing"));
  handoff_.run([&] { opened = backend_.open_url(url); });
  return opened;
}

}  // namespace tandrel::shell
