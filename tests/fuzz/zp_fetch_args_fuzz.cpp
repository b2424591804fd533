// Decoding the page's zp_fetch arguments, and the one reply that follows.
//
// Input: the argument object as JSON text; input that is no JSON is sent as a bytes payload.
#include "command_request.hpp"
#include "fuzz_check.hpp"
#include "zp_fetch_codec.hpp"

#include <nlohmann/json.hpp>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto json = nlohmann::json::parse(data, data + size, nullptr, false);
  CommandPayload payload = json.is_discarded() ? CommandPayload(std::vector<std::uint8_t>(data, data + size))
                                               : CommandPayload(std::move(json));
  int replies = 0;
  CommandReply reply([&replies](bool, std::string text) {
    ++replies;
    FUZZ_REQUIRE(!nlohmann::json::parse(text, nullptr, false).is_discarded());
  });

  auto decoded = decode_zp_fetch_request(payload);
  if (!decoded) {
    FUZZ_REQUIRE(decoded.error().message.starts_with("invalid args `"));
    reply.reject(decoded.error().message);
  } else if (!is_zp_target_allowed(decoded->url, ZP_BASE_URL)) {
    reply.reject("nicht erlaubt");
  } else {
    FUZZ_REQUIRE(decoded->url.starts_with(ZP_BASE_URL));
    reply.resolve("{}");
  }
  FUZZ_REQUIRE(replies == 1);
  return 0;
}
