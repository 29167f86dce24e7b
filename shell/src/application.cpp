#include "tandrel/shell/application.hpp"

#include "application_core.hpp"
#include "backend.hpp"

namespace tandrel::shell {

void BackendDeleter::operator()(Backend* backend) const { delete backend; }

struct Application::Impl {
  BackendPtr backend;
  std::unique_ptr<ApplicationCore> core;

  ~Impl() {
    // The core goes first; the backend's windows go after it.
    core.reset();
    backend.reset();
  }
};

// ---- builder ----------------------------------------------------------------------------------

ApplicationBuilder::ApplicationBuilder() = default;
ApplicationBuilder::~ApplicationBuilder() = default;

ApplicationBuilder& ApplicationBuilder::backend(BackendPtr backend) {
  backend_ = std::move(backend);
  return *this;
}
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
  if (!backend_) return std::unexpected(std::string("no toolkit backend was given"));
  if (!context_) return std::unexpected(std::string("no application context was given"));
  if (!context_->assets) return std::unexpected(std::string("the application context has no assets"));
  auto impl = std::make_unique<Application::Impl>();
  impl->backend = std::move(backend_);
  Backend& backend = *impl->backend;
  auto app = std::make_unique<Application>(std::move(impl));
  ApplicationCore::Parts parts{std::move(*context_), std::move(plugins_), std::move(handler_), std::move(setup_)};
  context_.reset();
  app->impl_->core = std::make_unique<ApplicationCore>(backend, *app, std::move(parts));
  ApplicationCore& core = *app->impl_->core;

  core.context().assets->setup();
  if (auto started = backend.start(core.context(), core); !started) return std::unexpected(started.error());
  if (auto opened = core.open_windows(); !opened) return std::unexpected(opened.error());
  return app;
}

// ---- application ------------------------------------------------------------------------------

Application::Application(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Application::~Application() {
  // The calls still running may use this object until they have ended.
  if (impl_->core) impl_->core->close();
}

const Context& Application::context() const { return impl_->core->context(); }
int Application::run() { return impl_->core->run(); }
void Application::exit(int code) { impl_->core->exit(code); }
void Application::emit(std::string_view event, std::string_view payload_json) { impl_->core->emit(event, payload_json); }
std::optional<std::string> Application::pick_folder() { return impl_->core->pick_folder(); }
bool Application::message_box(std::string_view window, const std::string& title, const std::string& text, bool ask) {
  return impl_->core->message_box(window, title, text, ask);
}
std::expected<void, std::string> Application::open_url(const std::string& url) { return impl_->core->open_url(url); }

}  // namespace tandrel::shell
