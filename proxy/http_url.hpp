// Absolute http(s) URLs as the proxy's HTTP client reads, resolves and writes them.
#pragma once

#include "result.hpp"

#include <cstdint>
#include <string>
#include <string_view>

struct HttpUrl {
  std::string scheme;  // lower case, e.g. "https"
  std::string userinfo;  // kept only so the written URL matches what was given
  std::string host;    // lower-case name, dotted IPv4, or an IPv6 literal in brackets
  std::uint16_t port = 0;  // 0: the scheme's default
  std::string path;    // begins with "/", percent-encoded
  std::string query;   // without "?"; has_query tells an empty query from none
  bool has_query = false;
  std::string fragment;
  bool has_fragment = false;

  bool is_http_family() const { return scheme == "http" || scheme == "https"; }
  std::uint16_t effective_port() const;
  // The request target: path and query.
  std::string target() const;
  // The "Host" header's value: the host, and the port only when it is not the default.
  std::string authority() const;
  // Host name without IPv6 brackets, as the resolver and TLS verification want it.
  std::string bare_host() const;
  std::string text() const;
};

// Parses an absolute URL. Any scheme parses; only http and https have a host and port here,
// others keep everything after the ":" as their path.
Result<HttpUrl> parse_http_url(std::string_view text);

// Resolves a reference (such as a redirect's location) against base.
Result<HttpUrl> resolve_http_url(const HttpUrl& base, std::string_view reference);
