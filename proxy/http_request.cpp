// Header checks and head writing of the proxy's HTTP client.
#include "http_request.hpp"

#include <algorithm>
#include <cstdio>

// Sent as User-Agent only when the caller's headers lack one; the version comes from a build-time
// macro joined to the text by literal concatenation.
const std::string_view HTTP_CLIENT_USER_AGENT = "quilvo-accounting/" QUILVO_VERSION;

namespace {

// Together with letters and digits, these symbols make up HTTP's token characters, which every
// header name must consist of.
constexpr std::string_view TOKEN_SYMBOLS = "!#$%&'*+-.^_`|~";

bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         TOKEN_SYMBOLS.find(c) != std::string_view::npos;
}

// Tab plus printable ASCII; CR, LF and the other controls are refused, so a value can never split
// the head into extra lines.
bool is_value_char(char c) { return c == '\t' || (c >= ' ' && c <= '~'); }

bool has_header(const HttpRequest& request, std::string_view name) {
  return std::any_of(request.headers.begin(), request.headers.end(),
                     [name](const auto& header) { return equals_ignoring_case(header.first, name); });
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

bool is_http_token(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), is_token_char);
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  // Lowering is ASCII-only; bytes outside A-Z are compared exactly as they are.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// Stops at the first offending header in the caller's order; an empty name also fails, because
// is_http_token rejects it.
std::optional<std::string> find_invalid_header(const HttpHeaders& headers) {
  for (const auto& [name, value] : headers) {
    if (!is_http_token(name) || !std::all_of(value.begin(), value.end(), is_value_char))
      return "invalid header '" + name + ": " + value + "'";
  }
  return std::nullopt;
}

bool is_chunked_request(const HttpRequest& request) {
  for (const auto& [name, value] : request.headers) {
    if (!equals_ignoring_case(name, "transfer-encoding")) continue;
    std::string_view codings = value;
    // Only the last coding counts, e.g. "gzip, chunked" is chunked while "chunked, gzip" is not;
    // only the first transfer-encoding header is examined.
    std::size_t comma = codings.rfind(',');
    std::string_view last = comma == std::string_view::npos ? codings : codings.substr(comma + 1);
    return equals_ignoring_case(trim(last), "chunked");
  }
  return false;
}

std::string write_request_head(const HttpRequest& request) {
  std::string head;
  auto line = [&head](std::string_view name, std::string_view value) {
    head.append(name).append(": ").append(value).append("\r\n");
  };
  // Host always comes from the URL's authority and is written before any caller header; the URL's
  // userinfo is never sent.
  head.append(request.method).append(" ").append(request.url.target()).append(" HTTP/1.1\r\n");
  line("Host", request.url.authority());
  if (!has_header(request, "user-agent")) line("User-Agent", HTTP_CLIENT_USER_AGENT);
  if (!has_header(request, "accept")) line("Accept", "*/*");
  for (const auto& [name, value] : request.headers) line(name, value);
  // gzip is offered only when the caller named no accept-encoding and no range header.
  if (!has_header(request, "accept-encoding") && !has_header(request, "range"))
    line("accept-encoding", "gzip");
  // A body that goes out chunked gets no Content-Length, while a present but empty body still gets
  // "Content-Length: 0".
  if (request.body && !is_chunked_request(request))
    line("Content-Length", std::to_string(request.body->size()));
  head.append("\r\n");
  return head;
}

std::string frame_request_body(const HttpRequest& request) {
  if (!request.body) return {};
  if (!is_chunked_request(request)) return *request.body;
  std::string framed;
  // An empty body is sent as the terminating zero chunk alone, because a data chunk of size zero
  // would itself end the body.
  if (!request.body->empty()) {
    char size[20];
    // %zx writes the size in hex, as chunked framing requires, e.g. 300 bytes gives "12c\r\n"; 20
    // bytes are enough for any 64-bit size plus CRLF and the terminator.
    std::snprintf(size, sizeof size, "%zx\r\n", request.body->size());
    framed.append(size).append(*request.body).append("\r\n");
  }
  framed.append("0\r\n\r\n");
  return framed;
}
