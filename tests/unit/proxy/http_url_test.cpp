// URL parsing and redirect resolution of the proxy's client.
#include "http_url.hpp"

#include <gtest/gtest.h>

namespace {

// The cases expect scheme and host in lower case, the default port dropped, "." and ".." segments
// removed and spaces and non-ASCII bytes percent-encoded. An empty query is kept, the fragment is
// kept in text() but left out of target(), and IPv6 hosts keep their brackets in the authority.
TEST(HttpUrl, ParsesAndWritesAbsoluteUrls) {
  struct Case {
    const char* input;
    const char* text;
    const char* target;
    const char* authority;
  };
  const Case cases[] = {
      {"https://functions.zephalin.brenvik.de/api/x?y=1", "https://functions.zephalin.brenvik.de/api/x?y=1",
       "/api/x?y=1", "functions.zephalin.brenvik.de"},
      {"HTTP://Example.COM:80", "http://example.com/", "/", "example.com"},
      {"https://example.com:8443/a/./b/../c?", "https://example.com:8443/a/c?", "/a/c?", "example.com:8443"},
      {"http://127.0.0.1:9/a b/\xC3\xA9?q=a b", "http://127.0.0.1:9/a%20b/%C3%A9?q=a%20b", "/a%20b/%C3%A9?q=a%20b",
       "127.0.0.1:9"},
      {"http://[::1]:8080/x#frag", "http://[::1]:8080/x#frag", "/x", "[::1]:8080"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto url = parse_http_url(c.input);
    ASSERT_TRUE(url.ok()) << url.error().message;
    EXPECT_EQ(url->text(), c.text);
    EXPECT_EQ(url->target(), c.target);
    EXPECT_EQ(url->authority(), c.authority);
  }
}

TEST(HttpUrl, RefusesWhatCannotBeRequested) {
  // Refused here: no scheme, no host, a space in the host, a port above 65535 and a port that is
  // not a number.
  for (const char* input : {"/relative", "http://", "http://exa mple.com/", "http://host:99999/", "http://host:x/"}) {
    SCOPED_TRACE(input);
    EXPECT_FALSE(parse_http_url(input).ok());
  }
}

TEST(HttpUrl, ResolvesRedirectLocations) {
  auto base = parse_http_url("https://a.example:8443/dir/page?q=1");
  ASSERT_TRUE(base.ok());
  struct Case {
    const char* location;
    const char* resolved;
  };
  // Relative locations resolve against the base: "//host" takes only the scheme from the base,
  // "other" replaces the last path segment, and a lone query keeps the path. An absolute location
  // with another scheme is accepted as it stands.
  const Case cases[] = {
      {"http://b.example/x", "http://b.example/x"},
      {"//c.example/y", "https://c.example/y"},
      {"/root?z", "https://a.example:8443/root?z"},
      {"other", "https://a.example:8443/dir/other"},
      {"../up", "https://a.example:8443/up"},
      {"?only=query", "https://a.example:8443/dir/page?only=query"},
      {"ftp://files.example/f", "ftp://files.example/f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    auto resolved = resolve_http_url(base.value(), c.location);
    ASSERT_TRUE(resolved.ok()) << resolved.error().message;
    EXPECT_EQ(resolved->text(), c.resolved);
  }
}

}  // namespace
