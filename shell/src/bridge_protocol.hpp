// The messages of the page bridge: a call as the page posts it, and the scripts that answer it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "tandrel/shell/application.hpp"

namespace tandrel::shell {

struct BridgeCall {
  std::string id_json;     // the page's id of the call as it sent it, echoed in the answer
  std::string cmd;
  std::string args_json;   // a JSON object
  // Set when the call carries the key and an id but cannot be made as it stands: the page gets
  // this text as the call's rejection instead of a promise that never settles.
  std::optional<std::string> refusal;
};

// Reads a posted message; an error text when it does not carry `page_key` and an id, so that
// there is nothing to answer. The bridge writes the key and the id first: a call whose rest
// cannot be read (a lone surrogate in its arguments) is still answered, with a refusal.
std::expected<BridgeCall, std::string> parse_bridge_call(std::string_view message, std::string_view page_key);

// The script that settles the call with the JSON value `json` (resolved when `ok`).
std::string settle_script(std::string_view id_json, bool ok, std::string_view json);
// The script that runs page callback `handler` with the envelope {event, id, payload}.
std::string delivery_script(std::uint32_t handler, std::string_view event, std::uint32_t listener,
                            std::string_view payload_json);

// A plain-text rejection: the page gets `text` as the reason of its failed call.
InvokeAnswer rejection(std::string_view text);

// A fresh random key of 32 hexadecimal digits.
std::string new_page_key();
// The bridge script for one process: its key and the backend's transport put in.
std::string bridge_script(std::string_view page_key, std::string_view transport);

}  // namespace tandrel::shell
