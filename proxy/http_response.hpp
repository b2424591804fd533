// A response head of the proxy's client: parsing its lines, its body framing, and the header map
// the page receives.
#pragma once

#include "http_request.hpp"
#include "result.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::size_t HTTP_MAX_HEADER_FIELDS = 100;
inline constexpr std::size_t HTTP_MAX_LINE_BYTES = 102'400;

struct HttpResponseHead {
  std::uint16_t status = 0;
  HttpHeaders headers;  // every header line in order: name as sent, value trimmed
};

// "HTTP/1.x NNN reason" to its status; nullopt for anything else.
std::optional<std::uint16_t> parse_status_line(std::string_view line);

// Adds one "name: value" line; an error text ("Bad Header: …") when the line is malformed.
Result<> add_header_line(HttpResponseHead& head, std::string_view line);

// The value of the first line with this name (letter case ignored).
std::optional<std::string_view> first_header(const HttpResponseHead& head, std::string_view name);

enum class BodyFraming { None, Length, Chunked, UntilClose };
struct BodyPlan {
  BodyFraming framing = BodyFraming::None;
  std::uint64_t length = 0;
  bool gzip = false;  // the first content-encoding is exactly "gzip" or "x-gzip"
};

// How the body is delimited and coded; an error text for a content-length that cannot be trusted.
Result<BodyPlan> plan_body(const HttpResponseHead& head, bool head_request);

// The page's header map: lower-case names, each with its first line's value when that value is
// printable ASCII (tab and space allowed), else the name is left out. With a decoded gzip body,
// "content-encoding" and "content-length" no longer describe it and are dropped.
std::map<std::string, std::string> build_header_map(const HttpResponseHead& head, bool body_decoded);
