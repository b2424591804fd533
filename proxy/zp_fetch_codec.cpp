// Argument decoding, target check and reply serialisation of zp_fetch.
#include "zp_fetch_codec.hpp"

#include <nlohmann/json.hpp>

#include <utility>

namespace {

using nlohmann::json;

constexpr std::string_view COMMAND = "zp_fetch";

// For example, key "body" with reason "x" gives "invalid args `body` for command `zp_fetch`: x".
Error argument_error(std::string_view key, std::string_view reason) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(COMMAND).append("`: ").append(reason);
  return make_error(std::move(text));
}

// How a value of the wrong type is named in an error: its JSON type, and a scalar's value.
std::string describe(const json& value) {
  // Null and container types are named without their contents. A scalar is also dumped, so the
  // string "a" appears as string "a" and 5 appears as number 5. Invalid UTF-8 is replaced instead
  // of throwing.
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::array:
      return "array";
    case json::value_t::object:
      return "object";
    case json::value_t::binary:
      return "binary";
    default:
      return std::string(value.type_name()) + " " +
             value.dump(-1, ' ', false, json::error_handler_t::replace);
  }
}

Error type_error(std::string_view key, const json& found, std::string_view expected) {
  return argument_error(key, "invalid type: " + describe(found) + ", expected " +
                                 std::string(expected));
}

// For key method, the text ends in "command zp_fetch missing required key method".
Error missing_key(std::string_view key) {
  return argument_error(key, "command " + std::string(COMMAND) + " missing required key " +
                                 std::string(key));
}

const json* member(const json& args, std::string_view key) {
  // Arguments that are not an object act as if every key were missing, so they fail with url's
  // missing-key error.
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

Result<std::string> required_text(const json& args, std::string_view key) {
  const json* value = member(args, key);
  if (!value) return missing_key(key);
  if (!value->is_string()) return type_error(key, *value, "a string");
  return value->get<std::string>();
}

}  // namespace

Result<ZpFetchRequest> decode_zp_fetch_request(const CommandPayload& payload) {
  // A bytes payload is reported against "url", the first key that would be decoded.
  if (!std::holds_alternative<json>(payload)) {
    return argument_error("url", "command " + std::string(COMMAND) +
                                     " expected a value for key url but the IPC call used a "
                                     "bytes payload");
  }
  const json& args = std::get<json>(payload);
  ZpFetchRequest request;

  auto url = required_text(args, "url");
  if (!url) return url.error();
  request.url = std::move(url).value();

  auto method = required_text(args, "method");
  if (!method) return method.error();
  request.method = std::move(method).value();

  // An explicit null counts the same as leaving body out.
  if (const json* body = member(args, "body"); body && !body->is_null()) {
    if (!body->is_string()) return type_error("body", *body, "a string");
    request.body = body->get<std::string>();
  }

  if (const json* headers = member(args, "headers"); headers && !headers->is_null()) {
    // Each header value must be a string. The error for a bad one names the key "headers" and
    // describes that value.
    if (!headers->is_object()) return type_error("headers", *headers, "a map");
    auto& map = request.headers.emplace();
    for (const auto& [name, value] : headers->items()) {
      if (!value.is_string()) return type_error("headers", value, "a string");
      map.emplace(name, value.get<std::string>());
    }
  }
  return request;
}

bool is_zp_target_allowed(std::string_view url, std::string_view base_url) {
  // A plain byte prefix test: a url equal to base_url passes, and one shorter than base_url fails.
  return url.size() >= base_url.size() && url.substr(0, base_url.size()) == base_url;
}

std::string serialize_zp_fetch_response(ZpFetchResponse response) {
  // The Base64 alphabet needs no JSON escaping, so the body goes in as it is.
  std::string prefix = "{\"status\":" + std::to_string(response.status) + ",\"headers\":" +
                       json(response.headers).dump(-1, ' ', false, json::error_handler_t::replace) +
                       ",\"body\":\"";
  // The body's buffer is taken over, and the prefix is inserted in front of it after one reserve.
  // This avoids a second reallocation when the closing characters are appended.
  std::string text = std::move(response.body);
  text.reserve(prefix.size() + text.size() + 2);
  text.insert(0, prefix);
  text.append("\"}");
  return text;
}
