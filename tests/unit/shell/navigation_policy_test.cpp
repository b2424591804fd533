// navigation_policy: which URLs stay in the web view and which go to the system opener.
#include "navigation_policy.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class RecordingOpener final : public UrlOpener {
 public:
  void open_url(std::string url) override { opened.push_back(std::move(url)); }
  std::vector<std::string> opened;
};

struct Case {
  const char* name;
  const char* url;
  bool proceeds;
  const char* opened;  // the text handed to the opener, when refused
};

constexpr Case CASES[] = {
    {"external https with path and query", "https://example.com/a/b?x=1&y=2#frag", false, "https://example.com/a/b?x=1&y=2#frag"},
    {"external http bare origin gains its slash", "http://example.com", false, "http://example.com/"},
    {"upper-case scheme and host are decided lower-case", "HTTPS://EXAMPLE.COM/Path", false, "https://example.com/Path"},
    {"host merely beginning with localhost", "https://localhost.example.com/", false, "https://localhost.example.com/"},
    {"IPv4 loopback", "http://127.0.0.1:8080/x", false, "http://127.0.0.1:8080/x"},
    {"a host named like the suffix alone is not local", "https://xlocalhost/", false, "https://xlocalhost/"},
    {"localhost", "http://localhost/", true, nullptr},
    {"localhost with a port", "https://localhost:5173/app", true, nullptr},
    {"a name under .localhost", "http://quilvo.localhost/index.html", true, nullptr},
    {"the shell's own origin", "quilvo://localhost/quilvo-accounting/index.html", true, nullptr},
    {"blob", "blob:quilvo://localhost/1234-5678", true, nullptr},
    {"data", "data:text/html,<p>x</p>", true, nullptr},
    {"about", "about:blank", true, nullptr},
    {"asset", "asset://localhost/file", true, nullptr},
    {"mailto has no host", "mailto:info@example.com", true, nullptr},
    {"tel has no host", "tel:+4930123456", true, nullptr},
    {"javascript has no host", "javascript:void(0)", true, nullptr},
    {"file with an empty host", "file:///home/user/beleg.pdf", true, nullptr},
    {"ftp with a host stays", "ftp://ftp.example.com/pub", true, nullptr},
    {"websocket scheme with a host stays", "wss://example.com/socket", true, nullptr},
};

TEST(NavigationPolicy, DecidesEachUrlAndHandsRefusedOnesToTheOpenerOnce) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    RecordingOpener opener;
    EXPECT_EQ(navigation_policy(c.url, opener), c.proceeds);
    if (c.proceeds) {
      EXPECT_TRUE(opener.opened.empty());
    } else {
      EXPECT_EQ(opener.opened, std::vector<std::string>{c.opened});
    }
  }
}

// The opener's outcome is never consulted: one that fails still sees the navigation refused.
TEST(NavigationPolicy, RefusesEvenWhenTheOpenerFails) {
  class FailingOpener final : public UrlOpener {
   public:
    void open_url(std::string) override { ++calls; }
    int calls = 0;
  } opener;
  EXPECT_FALSE(navigation_policy("https://example.com/", opener));
  EXPECT_EQ(opener.calls, 1);
}

}  // namespace
