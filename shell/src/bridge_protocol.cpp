#include "bridge_protocol.hpp"

#include <nlohmann/json.hpp>

#include <random>

#include "page_scripts.hpp"

namespace tandrel::shell {

namespace {

using nlohmann::json;

// The text as a JSON string, non-ASCII characters as UTF-8. Invalid UTF-8 cannot come from the
// page, whose texts were read as JSON; should it come from elsewhere, it becomes U+FFFD rather
// than an exception.
std::string json_text(std::string_view text) {
  return json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
}

// The top-level "key" and "call" of a message, read by events so that they are known even when
// the text breaks off later on.
class EnvelopeHead final : public nlohmann::json_sax<json> {
 public:
  std::optional<std::string> page_key;
  std::optional<json> call;

  bool null() override { return value(nullptr); }
  bool boolean(bool v) override { return value(v); }
  bool number_integer(number_integer_t v) override { return value(v); }
  bool number_unsigned(number_unsigned_t v) override { return value(v); }
  bool number_float(number_float_t v, const string_t&) override { return value(v); }
  bool string(string_t& v) override { return value(v); }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return nest(); }
  bool key(string_t& name) override {
    if (depth_ == 1) member_ = name;
    return true;
  }
  bool end_object() override { return unnest(); }
  bool start_array(std::size_t) override { return nest(); }
  bool end_array() override { return unnest(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool value(const json& v) {
    if (depth_ != 1) return true;
    if (member_ == "key" && v.is_string()) page_key = v.get<std::string>();
    if (member_ == "call") call = v;
    return true;
  }
  bool nest() {
    // A value that is an object or array is no id; its members are not the envelope's.
    if (depth_ == 1 && member_ == "call") call = json::object();
    ++depth_;
    return true;
  }
  bool unnest() {
    --depth_;
    return true;
  }
  int depth_ = 0;
  std::string member_;
};

std::expected<BridgeCall, std::string> call_of(const std::optional<std::string>& key, const std::optional<json>& id,
                                               std::string_view page_key) {
  if (!key || *key != page_key) return std::unexpected(std::string("bridge message without this page's key"));
  if (!id || !(id->is_number() || id->is_string())) {
    return std::unexpected(std::string("bridge message without a call id"));
  }
  BridgeCall call{id->dump(), "", "{}", std::nullopt};
  if (!id->is_number_unsigned()) call.refusal = "a call id must be a whole number";
  return call;
}

}  // namespace

std::expected<BridgeCall, std::string> parse_bridge_call(std::string_view message, std::string_view page_key) {
  const json parsed = json::parse(message, nullptr, false);
  if (parsed.is_discarded()) {
    EnvelopeHead head;
    json::sax_parse(message, &head);
    auto call = call_of(head.page_key, head.call, page_key);
    if (call && !call->refusal) call->refusal = "the arguments of a call must be well-formed JSON text, without lone surrogates";
    return call;
  }
  if (!parsed.is_object()) return std::unexpected(std::string("bridge message is not a JSON object"));
  const auto member = [&](const char* name) -> std::optional<json> {
    const auto found = parsed.find(name);
    return found == parsed.end() ? std::nullopt : std::optional<json>(*found);
  };
  const auto key = member("key");
  auto result = call_of(key && key->is_string() ? std::optional<std::string>(key->get<std::string>()) : std::nullopt,
                        member("call"), page_key);
  if (!result || result->refusal) return result;
  const auto cmd = parsed.find("cmd");
  if (cmd == parsed.end() || !cmd->is_string()) {
    result->refusal = "a call must name its command";
    return result;
  }
  result->cmd = cmd->get<std::string>();
  const auto args = parsed.find("args");
  if (args != parsed.end() && !args->is_object()) {
    result->refusal = "the arguments of a call must be a JSON object";
  } else if (args != parsed.end()) {
    result->args_json = args->dump();
  }
  return result;
}

std::string settle_script(std::string_view id_json, bool ok, std::string_view json) {
  std::string script = "window.__TANDREL_BRIDGE__&&window.__TANDREL_BRIDGE__.__settle(";
  script += id_json;
  script += ok ? ",true," : ",false,";
  script += json;
  script += ");";
  return script;
}

std::string delivery_script(std::uint32_t handler, std::string_view event, std::uint32_t listener,
                            std::string_view payload_json) {
  // The payload is JSON text already; it goes in as it is, not parsed and written again.
  std::string script = "window.__TANDREL_BRIDGE__&&window.__TANDREL_BRIDGE__.__run(" + std::to_string(handler) +
                       ",{\"event\":" + json_text(event) + ",\"id\":" + std::to_string(listener) + ",\"payload\":";
  script += payload_json;
  script += "});";
  return script;
}

InvokeAnswer rejection(std::string_view text) { return {false, json_text(text)}; }

std::string new_page_key() {
  std::random_device device;
  static constexpr char digits[] = "0123456789abcdef";
  std::string key;
  for (int i = 0; i < 4; ++i) {
    std::uint32_t word = device();
    for (int j = 0; j < 8; ++j, word >>= 4) key += digits[word & 15];
  }
  return key;
}

std::string bridge_script(std::string_view page_key, std::string_view transport) {
  std::string script(page_scripts::bridge);
  const auto put = [&](std::string_view placeholder, std::string_view text) {
    const std::size_t at = script.find(placeholder);
    if (at != std::string::npos) script.replace(at, placeholder.size(), text);
  };
  put("@TRANSPORT@", transport);
  put("@PAGE_KEY@", page_key);
  return script;
}

}  // namespace tandrel::shell
