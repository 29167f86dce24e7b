// The messages of the page bridge: a call as the page posts it, and the scripts that answer it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel::shell {

struct BridgeCall {
  std::uint64_t call = 0;  // the page's id of the call, echoed in the answer
  std::string cmd;
  std::string args_json;   // a JSON object
  // Set when the call carries the key and an id but cannot be made as it stands: the page gets
  // this text as the call's rejection instead of a promise that never settles.
  std::optional<std::string> refusal;
};

// Reads a posted message; an error text when it is no call or does not carry `page_key`.
std::expected<BridgeCall, std::string> parse_bridge_call(std::string_view message, std::string_view page_key);

// The script that settles call `call` with the JSON value `json` (resolved when `ok`).
std::string settle_script(std::uint64_t call, bool ok, std::string_view json);
// The script that runs page callback `handler` with the envelope {event, id, payload}.
std::string delivery_script(std::uint32_t handler, std::string_view event, std::uint32_t listener,
                            std::string_view payload_json);

// A fresh random key of 32 hexadecimal digits.
std::string new_page_key();

}  // namespace tandrel::shell
