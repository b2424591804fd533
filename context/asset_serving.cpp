// The serving rule: request URL -> request path -> first candidate found in the table -> response.
#include "asset_serving.hpp"

#include "content_type.hpp"
#include "utf8.hpp"

#include <array>

namespace {

// Only URLs that begin with this origin yield a request path; any other URL is treated as a
// request for the start page.
constexpr std::string_view ORIGIN_PREFIX = SHELL_ORIGIN;  // "quilvo://localhost"

// Gives 0 to 15 for a hex digit of either case and -1 for any other character.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" becomes its byte; a "%" without two hex digits stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Two characters must follow the "%": "a%20b" becomes "a b", while a trailing "%2" or a "%zz"
    // is copied unchanged.
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      // A decoded "%2F" becomes "/" and later splits segments in asset_key just like a literal
      // slash.
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Steps 1 to 5 of the rule: the request path, without query, fragment, origin and outer slashes.
std::string request_path_of(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  std::string_view path = url.starts_with(ORIGIN_PREFIX) ? url.substr(ORIGIN_PREFIX.size()) : std::string_view{};
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = utf8_lossy(percent_decode(path));
  if (decoded.empty()) return std::string(START_PAGE);
  if (decoded.front() == '/') decoded.erase(0, 1);
  return decoded;
}

AssetResponse miss_response(const std::string& request_path) {
  AssetResponse response;
  response.status = 500;
  // A miss is answered with status 500 and a plain-text body that names the request path.
  response.headers = {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", std::string(SHELL_ORIGIN)}};
  std::string body = "asset not found: " + request_path;
  response.body.assign(body.begin(), body.end());
  return response;
}

}  // namespace

std::string_view AssetResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (key == name) return value;
  return {};
}

// Example: "a//./b\\c" gives "/a/b/c", and an empty or all-separator candidate gives "/".
std::string asset_key(std::string_view candidate) {
  std::string key;
  key.reserve(candidate.size() + 1);
  std::size_t start = 0;
  // The "<=" lets the text after the last separator become a segment; start then passes the size
  // and ends the loop.
  while (start <= candidate.size()) {
    std::size_t end = candidate.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = candidate.size();
    std::string_view segment = candidate.substr(start, end - start);
    if (!segment.empty() && segment != ".") {  // ".." stays: keys are never resolved
      key += '/';
      key += segment;
    }
    start = end + 1;
  }
  return key.empty() ? "/" : key;
}

AssetResponse serve_asset(const AssetTable& table, std::string_view url) {
  const std::string request_path = request_path_of(url);
  // For "about" the tries are "/about", "/about.html", "/about/index.html", then "/index.html".
  // The start page always comes last, so a table holding "/index.html" never reaches the miss
  // response.
  const std::array<std::string, 4> candidates{request_path, request_path + ".html", request_path + "/index.html",
                                              std::string(START_PAGE)};
  for (const std::string& candidate : candidates) {
    const std::string key = asset_key(candidate);
    auto bytes = table.lookup(key);
    if (!bytes) continue;
    // Only HTML bodies are made valid UTF-8; every other file is served byte for byte.
    if (key.ends_with(".html")) make_utf8_lossy(*bytes);

    AssetResponse response;
    response.status = 200;
    response.headers = {{"Access-Control-Allow-Origin", std::string(SHELL_ORIGIN)},
                        {"Content-Type", std::string(content_type(request_path, *bytes))}};
    response.body = std::move(*bytes);
    return response;
  }
  return miss_response(request_path);
}
