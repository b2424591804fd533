// A small URL splitter for absolute URLs.
#include "web_url.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace {

// Membership here decides three things below: the host is lower-cased, a backslash also ends the
// authority, and an empty path gets "/".
constexpr std::array<std::string_view, 6> SPECIAL_SCHEMES = {"ftp", "file", "http", "https", "ws", "wss"};

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// The first scheme character must be a letter; later ones may also be digits, "+", "-" or ".".
bool is_scheme_char(char c, bool first) {
  unsigned char u = static_cast<unsigned char>(c);
  return std::isalpha(u) || (!first && (std::isdigit(u) || c == '+' || c == '-' || c == '.'));
}

}  // namespace

WebUrl parse_web_url(std::string_view url) {
  WebUrl parsed;
  std::size_t colon = url.find(':');
  // A missing colon or an empty scheme leaves scheme and host empty and the text unchanged.
  if (colon == std::string_view::npos || colon == 0) {
    parsed.text = std::string(url);
    return parsed;
  }
  for (std::size_t i = 0; i < colon; ++i) {
    if (!is_scheme_char(url[i], i == 0)) {
      parsed.text = std::string(url);
      return parsed;
    }
  }
  parsed.scheme = lower(url.substr(0, colon));
  bool special = std::find(SPECIAL_SCHEMES.begin(), SPECIAL_SCHEMES.end(), parsed.scheme) != SPECIAL_SCHEMES.end();
  std::string_view rest = url.substr(colon + 1);
  parsed.text = parsed.scheme + ":";
  // Without "//" there is no host: "MailTo:a@b" gives scheme "mailto" and text "mailto:a@b".
  if (!rest.starts_with("//")) {
    parsed.text += rest;
    return parsed;
  }

  std::string_view after = rest.substr(2);
  std::size_t end = after.find_first_of(special ? "/?#\\" : "/?#");
  std::string_view authority = after.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view{} : after.substr(end);

  // The last "@" splits the authority, so an "@" inside the userinfo stays there; the userinfo
  // keeps its "@".
  std::size_t at = authority.rfind('@');
  std::string_view userinfo = at == std::string_view::npos ? std::string_view{} : authority.substr(0, at + 1);
  std::string_view host_port = at == std::string_view::npos ? authority : authority.substr(at + 1);
  std::size_t port_colon = host_port.rfind(':');
  // In "[::1]:8080" the last colon has no "]" after it, so the port is ":8080"; in "[::1]" it has
  // one, so there is no port.
  if (port_colon != std::string_view::npos && host_port.find(']', port_colon) != std::string_view::npos) {
    port_colon = std::string_view::npos;  // the colon belongs to an IPv6 address
  }
  std::string_view host = host_port.substr(0, port_colon);
  std::string_view port = port_colon == std::string_view::npos ? std::string_view{} : host_port.substr(port_colon);

  std::string host_text = special ? lower(host) : std::string(host);
  if (!host_text.empty()) parsed.host = host_text;
  parsed.text += "//" + std::string(userinfo) + host_text + std::string(port);
  if (special && (tail.empty() || tail.front() == '?' || tail.front() == '#')) parsed.text += "/";
  parsed.text += tail;
  return parsed;
}
