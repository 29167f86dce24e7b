#include "bridge_protocol.hpp"

#include <nlohmann/json.hpp>

#include <random>

#include "tandrel/json_writer.hpp"

namespace tandrel::shell {

std::expected<BridgeCall, std::string> parse_bridge_call(std::string_view message, std::string_view page_key) {
  const nlohmann::json parsed = nlohmann::json::parse(message, nullptr, false);
  if (!parsed.is_object()) return std::unexpected(std::string("bridge message is not a JSON object"));
  const auto key = parsed.find("key");
  if (key == parsed.end() || !key->is_string() || key->get_ref<const std::string&>() != page_key) {
    return std::unexpected(std::string("bridge message without this page's key"));
  }
  const auto call = parsed.find("call");
  if (call == parsed.end() || !call->is_number_unsigned()) {
    return std::unexpected(std::string("bridge message without a call id"));
  }
  BridgeCall result{call->get<std::uint64_t>(), "", "{}", std::nullopt};
  const auto cmd = parsed.find("cmd");
  if (cmd == parsed.end() || !cmd->is_string()) {
    result.refusal = "a call must name its command";
    return result;
  }
  result.cmd = cmd->get<std::string>();
  const auto args = parsed.find("args");
  if (args != parsed.end() && !args->is_object()) {
    result.refusal = "the arguments of a call must be a JSON object";
  } else if (args != parsed.end()) {
    result.args_json = args->dump();
  }
  return result;
}

std::string settle_script(std::uint64_t call, bool ok, std::string_view json) {
  std::string script = "window.__TANDREL_BRIDGE__&&window.__TANDREL_BRIDGE__.__settle(";
  script += std::to_string(call);
  script += ok ? ",true," : ",false,";
  script += json;
  script += ");";
  return script;
}

std::string delivery_script(std::uint32_t handler, std::string_view event, std::uint32_t listener,
                            std::string_view payload_json) {
  JsonWriter envelope;
  envelope.begin_object().field("event", event).field("id", listener).key("payload").raw(payload_json).end_object();
  return "window.__TANDREL_BRIDGE__&&window.__TANDREL_BRIDGE__.__run(" + std::to_string(handler) + "," +
         std::move(envelope).text() + ");";
}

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

}  // namespace tandrel::shell
