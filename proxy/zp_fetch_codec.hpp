// zp_fetch's pure steps: decoding the page's arguments, the target check and the reply's JSON text.
#pragma once

#include "command_request.hpp"
#include "result.hpp"
#include "zp_fetch_records.hpp"

#include <string>
#include <string_view>

// Decodes "url", "method", "body" and "headers" in that order; the first bad one gives the
// command's argument error text ("invalid args `url` for command `zp_fetch`: …").
Result<ZpFetchRequest> decode_zp_fetch_request(const CommandPayload& args);

// True when url begins with base_url byte for byte (no parsing, case-sensitive).
bool is_zp_target_allowed(std::string_view url, std::string_view base_url);

// The reply as compact JSON: "status", "headers", "body" in that order. The text is built in the
// body's own buffer where it has room, so a large body is not copied into a second one.
std::string serialize_zp_fetch_response(ZpFetchResponse response);
