// Response head parsing, body framing and the header map.
#include "http_response.hpp"

#include <algorithm>
#include <charconv>
#include <set>

namespace {

// Only space and tab are trimmed, as in header values; any other whitespace is kept.
std::string_view trim(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Same rule as for outgoing values: tab and printable ASCII only, so any byte of 0x7F or above
// rules a value out.
bool is_printable_value(std::string_view value) {
  return std::all_of(value.begin(), value.end(),
                     [](char c) { return c == '\t' || (c >= ' ' && c <= '~'); });
}

// e.g. "gzip, chunked" yields "chunked"; a value without a comma is trimmed as a whole.
std::string_view last_coding(std::string_view codings) {
  std::size_t comma = codings.rfind(',');
  return trim(comma == std::string_view::npos ? codings : codings.substr(comma + 1));
}

}  // namespace

std::optional<std::uint16_t> parse_status_line(std::string_view line) {
  // "HTTP/1.1 200" and "HTTP/1.1 200 OK"; the reason phrase is not read.
  if (line.size() < 12 || !line.starts_with("HTTP/1.") || line[7] < '0' || line[7] > '9' ||
      line[8] != ' ')
    return std::nullopt;
  // The code is exactly the three bytes after "HTTP/1.x ", e.g. "HTTP/1.1 404 Not Found" gives
  // 404; a fourth digit fails the check that byte 12 is a space.
  std::string_view code = line.substr(9, 3);
  if (!std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
      (line.size() > 12 && line[12] != ' '))
    return std::nullopt;
  auto status = static_cast<std::uint16_t>((code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0'));
  // Codes 000 to 099 are refused; any three digits from 100 to 999 are accepted.
  if (status < 100) return std::nullopt;
  return status;
}

Result<> add_header_line(HttpResponseHead& head, std::string_view line) {
  std::size_t colon = line.find(':');
  // The name must be a token with nothing else before the colon, so "Name : v", with a space
  // before the colon, is rejected.
  if (colon == std::string_view::npos || !is_http_token(line.substr(0, colon)))
    return make_error("Bad Header: malformed header line in response");
  // The count is checked before adding, so at most HTTP_MAX_HEADER_FIELDS lines are kept and the
  // next line is an error.
  if (head.headers.size() == HTTP_MAX_HEADER_FIELDS)
    return make_error("Bad Header: more than " + std::to_string(HTTP_MAX_HEADER_FIELDS) +
                      " header fields in response");
  head.headers.emplace_back(std::string(line.substr(0, colon)),
                            std::string(trim(line.substr(colon + 1))));
  return {};
}

std::optional<std::string_view> first_header(const HttpResponseHead& head, std::string_view name) {
  for (const auto& [key, value] : head.headers)
    if (equals_ignoring_case(key, name)) return value;
  return std::nullopt;
}

Result<BodyPlan> plan_body(const HttpResponseHead& head, bool head_request) {
  BodyPlan plan;
  auto encoding = first_header(head, "content-encoding");
  // The value is compared exactly, so "GZIP" or "gzip, identity" are not decoded.
  plan.gzip = encoding && (*encoding == "gzip" || *encoding == "x-gzip");
  // These responses have no body whatever their headers say, so framing stays None; gzip is still
  // set in the returned plan.
  if (head_request || head.status < 200 || head.status == 204 || head.status == 304) return plan;

  std::string_view transfer_coding;
  bool has_transfer_encoding = false;
  std::optional<std::uint64_t> length;
  for (const auto& [name, value] : head.headers) {
    if (equals_ignoring_case(name, "transfer-encoding")) {
      has_transfer_encoding = true;
      // An empty transfer-encoding still counts as present; transfer_coding then stays empty,
      // which later gives UntilClose.
      if (!trim(value).empty()) transfer_coding = last_coding(value);
    } else if (equals_ignoring_case(name, "content-length")) {
      std::uint64_t n = 0;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      // Several content-length lines are allowed only when they agree; "10" and "010" parse as
      // equal, while "10, 10" fails because from_chars stops at the comma.
      if (value.empty() || ec != std::errc{} || end != value.data() + value.size() ||
          (length && *length != n))
        return make_error("Bad Header: invalid content-length in response");
      length = n;
    }
  }
  if (has_transfer_encoding) {
    // A transfer coding outranks any length; without chunked last, the body runs to the close.
    plan.framing = equals_ignoring_case(transfer_coding, "chunked") ? BodyFraming::Chunked
                                                                     : BodyFraming::UntilClose;
  } else if (length) {
    plan.framing = BodyFraming::Length;
    plan.length = *length;
  } else {
    plan.framing = BodyFraming::UntilClose;
  }
  return plan;
}

std::map<std::string, std::string> build_header_map(const HttpResponseHead& head, bool body_decoded) {
  std::map<std::string, std::string> map;
  // seen, not map, marks a name as decided, so a first line with an unprintable value still hides
  // later lines of the same name.
  std::set<std::string> seen;  // a name is decided by its first line only
  for (const auto& [name, value] : head.headers) {
    std::string key = lower(name);
    // Both names are dropped on every line, so skipping them before marking them seen changes
    // nothing.
    if (body_decoded && (key == "content-encoding" || key == "content-length")) continue;
    if (!seen.insert(key).second) continue;
    if (is_printable_value(value)) map.emplace(std::move(key), value);
  }
  return map;
}
