// URL parsing, reference resolution and writing for the proxy's HTTP client.
#include "http_url.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Every scheme other than https, http included, gets port 80 as its default.
std::uint16_t default_port(std::string_view scheme) { return scheme == "https" ? 443 : 80; }

// Leading and trailing controls and blanks go, tabs and line breaks anywhere are dropped.
std::string clean(std::string_view text) {
  // Every byte up to 0x20 counts as an edge: the space and all C0 controls.
  auto is_edge = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && is_edge(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_edge(text.back())) text.remove_suffix(1);
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  return out;
}

// The scheme's length when text begins with "scheme:", else 0.
std::size_t scheme_length(std::string_view text) {
  if (text.empty() || !is_alpha(text[0])) return 0;
  for (std::size_t i = 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == ':') return i;
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return 0;
  }
  // Text with no colon has no scheme.
  return 0;
}

void percent_encode_into(std::string& out, std::string_view part, std::string_view also) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  for (char c : part) {
    auto b = static_cast<unsigned char>(c);
    // Controls, space, DEL and every non-ASCII byte are always encoded, plus the component's own
    // extra characters in also, e.g. a space becomes %20 and byte 0xC3 becomes %C3.
    if (b <= 0x20 || b >= 0x7F || also.find(c) != std::string_view::npos) {
      out.push_back('%');
      out.push_back(HEX[b >> 4]);
      out.push_back(HEX[b & 15]);
    } else {
      out.push_back(c);
    }
  }
}

// Removes "." and ".." segments; the result begins with "/".
std::string normalize_path(std::string_view raw) {
  std::vector<std::string_view> segments;
  // A leading slash is skipped, so the first segment is not empty; a path without one is split the
  // same way.
  std::size_t start = raw.empty() || raw[0] != '/' ? 0 : 1;
  bool trailing_slash = false;
  // The <= produces one more, empty segment after a final slash, and it is kept, e.g. "/a/" gives
  // "a" and "" and is written back as "/a/".
  while (start <= raw.size()) {
    std::size_t end = std::min(raw.find('/', start), raw.size());
    std::string_view segment = raw.substr(start, end - start);
    bool last = end == raw.size();
    if (segment == "..") {
      // ".." at the root is dropped, so "/../x" gives "/x", and "/a/b/.." gives "/a/" through
      // trailing_slash.
      if (!segments.empty()) segments.pop_back();
      trailing_slash = last;
    } else if (segment == ".") {
      trailing_slash = last;
    } else {
      segments.push_back(segment);
      trailing_slash = false;
    }
    start = end + 1;
  }
  std::string path;
  for (auto segment : segments) path.append("/").append(segment);
  // An empty result becomes "/", e.g. for "/..".
  if (path.empty() || trailing_slash) path.push_back('/');
  return path;
}

Result<std::string> parse_host(std::string_view host) {
  if (host.empty()) return make_error("empty host");
  if (host.front() == '[') {
    // Only the characters of the address are checked, not its structure; the brackets are kept in
    // the stored host.
    if (host.back() != ']' || host.size() < 4) return make_error("invalid IPv6 address");
    for (char c : host.substr(1, host.size() - 2))
      if (!(is_digit(c) || (to_lower(c) >= 'a' && to_lower(c) <= 'f') || c == ':' || c == '.'))
        return make_error("invalid IPv6 address");
    std::string out;
    for (char c : host) out.push_back(to_lower(c));
    return out;
  }
  // Domain names are only lowered and checked for forbidden bytes; no percent-decoding is done,
  // since '%' itself is refused.
  static constexpr std::string_view FORBIDDEN = " #%/:<>?@[\\]^|";
  std::string out;
  out.reserve(host.size());
  for (char c : host) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x7F || FORBIDDEN.find(c) != std::string_view::npos)
      return make_error("invalid domain character");
    out.push_back(to_lower(c));
  }
  return out;
}

}  // namespace

// Port 0 stands for the scheme's default, because parsing stores an explicit default port as 0.
std::uint16_t HttpUrl::effective_port() const { return port ? port : default_port(scheme); }

std::string HttpUrl::target() const {
  std::string out = path;
  if (has_query) out.append("?").append(query);
  return out;
}

std::string HttpUrl::authority() const {
  std::string out = host;
  if (port) out.append(":").append(std::to_string(port));
  return out;
}

std::string HttpUrl::bare_host() const {
  // Strips an IPv6 host's brackets for the resolver, e.g. "[::1]" gives "::1".
  if (host.size() >= 2 && host.front() == '[') return host.substr(1, host.size() - 2);
  return host;
}

std::string HttpUrl::text() const {
  std::string out = scheme + ":";
  // Only URLs for which is_http_family holds get "//" and an authority; the others are written as
  // scheme, path and fragment.
  if (is_http_family()) {
    out.append("//");
    if (!userinfo.empty()) out.append(userinfo).append("@");
    out.append(authority());
  }
  out.append(target());
  if (has_fragment) out.append("#").append(fragment);
  return out;
}

Result<HttpUrl> parse_http_url(std::string_view raw) {
  std::string text = clean(raw);
  std::size_t colon = scheme_length(text);
  // A relative reference needs resolve_http_url and a base.
  if (colon == 0) return make_error("relative URL without a base");

  HttpUrl url;
  for (char c : std::string_view(text).substr(0, colon)) url.scheme.push_back(to_lower(c));
  std::string_view rest = std::string_view(text).substr(colon + 1);

  // The fragment is split off first, so a '#' anywhere, even inside the query, ends the query and
  // the path.
  if (std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    url.has_fragment = true;
    percent_encode_into(url.fragment, rest.substr(hash + 1), "\"<>`");
    rest = rest.substr(0, hash);
  }
  if (!url.is_http_family()) {
    url.path = std::string(rest);  // kept as given; such a URL is never requested
    return url;
  }

  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  std::size_t authority_end = std::min(rest.find_first_of("/\\?"), rest.size());
  std::string_view authority = rest.substr(0, authority_end);
  rest = rest.substr(authority_end);

  // The last '@' separates the userinfo, so "a@b@host" keeps "a@b"; the userinfo is stored as
  // given, without encoding.
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    url.userinfo = std::string(authority.substr(0, at));
    authority = authority.substr(at + 1);
  }
  std::string_view host = authority;
  std::size_t port_colon = authority.rfind(':');
  // A colon inside IPv6 brackets is not a port separator: "[::1]:8080" splits at its last colon,
  // while "[::1]" is not split.
  if (port_colon != std::string_view::npos &&
      (authority.front() != '[' || port_colon > authority.rfind(']'))) {
    host = authority.substr(0, port_colon);
    std::string_view port_text = authority.substr(port_colon + 1);
    // An empty port, as in "host:", leaves the default in place.
    if (!port_text.empty()) {
      unsigned port = 0;
      auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
      if (ec != std::errc{} || end != port_text.data() + port_text.size() || port > 65535)
        return make_error("invalid port number");
      url.port = port == default_port(url.scheme) ? 0 : static_cast<std::uint16_t>(port);
    }
  }
  auto parsed_host = parse_host(host);
  if (!parsed_host) return parsed_host.error();
  url.host = std::move(parsed_host).value();

  std::size_t question = rest.find('?');
  std::string path(rest.substr(0, question));
  // Backslashes in the path count as slashes, and they are replaced before dot segments are
  // removed.
  std::replace(path.begin(), path.end(), '\\', '/');
  // Dot segments are removed before encoding, so an encoded "%2e%2e" is never taken as "..".
  percent_encode_into(url.path, normalize_path(path), "\"<>`{}");
  if (question != std::string_view::npos) {
    url.has_query = true;
    // The query is only encoded, never normalized, and keeps its '/', '?' and '\' as they are.
    percent_encode_into(url.query, rest.substr(question + 1), "\"<>'");
  }
  return url;
}

Result<HttpUrl> resolve_http_url(const HttpUrl& base, std::string_view raw_reference) {
  std::string reference = clean(raw_reference);
  // A reference with a scheme of its own ignores the base entirely.
  if (scheme_length(reference) != 0) return parse_http_url(reference);
  if (!base.is_http_family()) return make_error("relative URL with a base that cannot hold one");

  std::string origin = base.scheme + "://";
  if (!base.userinfo.empty()) origin.append(base.userinfo).append("@");
  origin.append(base.authority());

  // A network-path reference takes only the scheme from the base.
  if (reference.starts_with("//") || reference.starts_with("\\\\"))
    return parse_http_url(base.scheme + ":" + reference);
  if (reference.starts_with("/") || reference.starts_with("\\"))
    return parse_http_url(origin + reference);
  // An empty reference gives the base URL without its fragment.
  if (reference.empty()) return parse_http_url(origin + base.target());
  // A query-only reference keeps the base path and replaces its query.
  if (reference.starts_with("?")) return parse_http_url(origin + base.path + reference);
  if (reference.starts_with("#")) return parse_http_url(origin + base.target() + reference);
  // Any other reference is appended to the base path up to its last slash, e.g. base path "/a/b"
  // with "c/d" gives "/a/c/d"; dot segments are removed when the result is parsed.
  std::string directory = base.path.substr(0, base.path.rfind('/') + 1);
  return parse_http_url(origin + directory + reference);
}
