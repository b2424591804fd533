// URL parsing, writing and the resolution of a redirect's location.
//
// Input: the base URL, a line feed, the location; without a line feed, just a URL to parse.
#include "fuzz_check.hpp"
#include "http_url.hpp"
#include "utf8.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string_view>

namespace {

// What goes into the request line and the Host header: no blank, control or non-ASCII byte that
// could end the line or start another.
bool fits_in_a_request_line(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return b > 0x20 && b < 0x7F;
  });
}

void check(const HttpUrl& url) {
  // Error texts quote the written URL, which the page gets as a JSON string.
  (void)nlohmann::json(utf8_lossy(url.text())).dump();
  if (!url.is_http_family()) return;
  FUZZ_REQUIRE(!url.host.empty());
  FUZZ_REQUIRE(url.path.starts_with("/"));
  FUZZ_REQUIRE(fits_in_a_request_line(url.target()));
  FUZZ_REQUIRE(fits_in_a_request_line(url.authority()));
  // The written URL reads back as itself: a redirect relative to it resolves against the same URL.
  auto again = parse_http_url(url.text());
  FUZZ_REQUIRE(again.ok());
  FUZZ_REQUIRE(again->text() == url.text());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t newline = input.find('\n');
  auto base = parse_http_url(input.substr(0, newline));
  if (!base) return 0;
  check(base.value());
  if (newline == std::string_view::npos) return 0;
  auto target = resolve_http_url(base.value(), input.substr(newline + 1));
  if (target) check(target.value());
  return 0;
}
