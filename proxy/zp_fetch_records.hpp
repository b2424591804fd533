// The records that zp_fetch exchanges with the page, and the one place the remote service may be.
#pragma once

#include "build_settings.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// "https://", the remote service's host and "/": every target must begin with exactly these bytes.
// It comes from the same build setting as the desktop add-on's ZP, so the two cannot disagree.
inline constexpr std::string_view ZP_BASE_URL = ZP_BASE_URL_SETTING;
static_assert(ZP_BASE_URL.starts_with("https://") && ZP_BASE_URL.ends_with("/") &&
                  ZP_BASE_URL.size() > 9 &&
                  ZP_BASE_URL.find('/', 8) == ZP_BASE_URL.size() - 1,
              "QUILVO_ZP_BASE_URL must be https://, a host, and a final /");

// The page's request, decoded from the argument object of a zp_fetch call.
struct ZpFetchRequest {
  std::string url;
  std::string method;
  std::optional<std::string> body;
  std::optional<std::map<std::string, std::string>> headers;
};

// The successful reply: serialised as {"status":…,"headers":{…},"body":"…"} in this order.
struct ZpFetchResponse {
  std::uint16_t status = 0;
  std::map<std::string, std::string> headers;  // lower-case names, first value of each
  std::string body;                            // Base64, standard alphabet, padded
};
