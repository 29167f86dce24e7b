#include "event_service.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

#include "bridge_protocol.hpp"

namespace tandrel::shell {

namespace {

bool is_id(const nlohmann::json& value) {
  return value.is_number_unsigned() && value.get<std::uint64_t>() <= UINT32_MAX;
}

}  // namespace

InvokeAnswer answer_event_call(EventListeners& listeners, std::string_view window, std::string_view operation,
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
    const auto handler = args.find("handler");
    if (handler == args.end() || !is_id(*handler)) {
      return rejection("invalid args `handler` for event.listen: expected a callback id");
    }
    const std::uint32_t id = listeners.listen(window, name, handler->get<std::uint32_t>());
    return {true, std::to_string(id)};
  }
  if (operation == "unlisten") {
    const auto id = args.find("eventId");
    if (id == args.end() || !is_id(*id)) {
      return rejection("invalid args `eventId` for event.unlisten: expected a listener id");
    }
    listeners.unlisten(window, name, id->get<std::uint32_t>());
    return {true, "null"};
  }
  return rejection("event." + std::string(operation) + " is granted but not carried out by this program");
}

}  // namespace tandrel::shell
