// Native dialogs: message boxes for the page's alert and confirm, and the folder picker.
#include <nlohmann/json.hpp>

#include "application_impl.hpp"
#include "tandrel/json_writer.hpp"

namespace tandrel::shell {

namespace {

GtkWindow* parent_of(Application& app, std::string_view label) {
  Window* window = app.impl().find_window(label);
  return window != nullptr ? GTK_WINDOW(window->widget) : nullptr;
}

// Runs a modal message box; true when the user chose OK.
bool message_box(GtkWindow* parent, const std::string& title, const std::string& text, bool ask) {
  GtkWidget* dialog = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             ask ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                             ask ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return response == GTK_RESPONSE_OK;
}

class DialogPlugin final : public Plugin {
 public:
  std::string_view service() const override { return "dialog"; }
  std::string_view page_script() const override { return page_scripts::dialog; }

  std::optional<InvokeAnswer> call(const PluginCall& call) override {
    if (call.operation != "message" && call.operation != "confirm") return std::nullopt;
    const nlohmann::json args = nlohmann::json::parse(call.args_json, nullptr, false);
    const auto message = args.find("message");
    if (message == args.end() || !message->is_string()) {
      return InvokeAnswer{false, json_string("invalid args `message` for dialog." + std::string(call.operation) +
                                             ": expected a text")};
    }
    std::string title = call.app.context().config.product_name;
    if (const auto t = args.find("title"); t != args.end() && t->is_string()) title = t->get<std::string>();
    const bool ok = message_box(parent_of(call.app, call.window), title, message->get<std::string>(),
                                call.operation == "confirm");
    return InvokeAnswer{true, call.operation == "confirm" ? (ok ? "true" : "false") : "null"};
  }
};

}  // namespace

std::unique_ptr<Plugin> dialog_plugin() { return std::make_unique<DialogPlugin>(); }

std::optional<std::string> pick_folder() {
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

}  // namespace tandrel::shell
