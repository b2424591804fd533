// navigation_policy: which URLs stay in the web view and which go to the system opener.
#include "navigation_policy.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

class RecordingOpener final : public UrlOpener {
 public:
  void open_url(std::string url) override { opened.push_back(std::move(url)); }
  std::vector<std::string> opened;
};

// A person's press that the window saw, until a navigation uses it up.
struct Press {
  bool pressed = true;
  std::function<bool()> take() {
    return [this] { return std::exchange(pressed, false); };
  }
};

struct Case {
  const char* name;
  const char* url;
  bool proceeds;
  const char* opened_on_click;  // what a user-started navigation hands to the opener; nothing otherwise
};

constexpr Case CASES[] = {
    {"external https with path and query", "https://example.com/a/b?x=1&y=2#frag", false, "https://example.com/a/b?x=1&y=2#frag"},
    {"external http bare origin gains its slash", "http://example.com", false, "http://example.com/"},
    {"upper-case scheme and host are decided lower-case", "HTTPS://EXAMPLE.COM/Path", false, "https://example.com/Path"},
    {"host merely beginning with localhost", "https://localhost.example.com/", false, "https://localhost.example.com/"},
    {"IPv4 loopback", "http://127.0.0.1:8080/x", false, "http://127.0.0.1:8080/x"},
    {"a host named like the suffix alone is not local", "https://xlocalhost/", false, "https://xlocalhost/"},
    {"mailto", "mailto:info@example.com", false, "mailto:info@example.com"},
    {"tel", "tel:+4930123456", false, "tel:+4930123456"},
    {"upper-case mailto", "MAILTO:info@example.com", false, "mailto:info@example.com"},
    {"localhost", "http://localhost/", true, nullptr},
    {"localhost with a port", "https://localhost:5173/app", true, nullptr},
    {"a name under .localhost", "http://quilvo.localhost/index.html", true, nullptr},
    {"the shell's own origin", "quilvo://localhost/quilvo-accounting/index.html", true, nullptr},
    {"blob", "blob:quilvo://localhost/1234-5678", true, nullptr},
    {"data", "data:text/html,<p>x</p>", true, nullptr},
    {"about", "about:blank", true, nullptr},
    {"asset", "asset://localhost/file", true, nullptr},
    {"javascript", "javascript:void(0)", false, nullptr},
    {"file with an empty host", "file:///home/user/beleg.pdf", false, nullptr},
    {"file on localhost is no local web address", "file://localhost/etc/passwd", false, nullptr},
    {"ftp with a host", "ftp://ftp.example.com/pub", false, nullptr},
    {"ftp on localhost", "ftp://localhost/pub", false, nullptr},
    {"websocket scheme with a host", "wss://example.com/socket", false, nullptr},
    {"an unknown scheme", "x-other:whatever", false, nullptr},
};

// Each URL as the user's click, as a load that a page or frame started on its own, and as one
// that the engine calls the user's but no press in the window came before (a script the shell runs
// in the page, or a timer it set): only the click reaches the opener, and never for anything but
// web, mail and phone addresses. Only what the opener gets uses up the press.
TEST(NavigationPolicy, DecidesEachUrlAndHandsOnlyUserStartedOnesToTheOpenerOnce) {
  struct Start {
    const char* name;
    bool user_gesture;
    bool pressed;
  };
  constexpr Start STARTS[] = {
      {"clicked", true, true},
      {"not clicked", false, false},
      {"the engine's gesture without a press", true, false},
      {"pressed, but loaded by the page on its own", false, true},
  };
  for (const Case& c : CASES) {
    for (const Start& start : STARTS) {
      SCOPED_TRACE(std::string(c.name) + ", " + start.name);
      RecordingOpener opener;
      Press press{start.pressed};
      EXPECT_EQ(navigation_policy({c.url, start.user_gesture, press.take()}, opener), c.proceeds);
      const bool clicked = start.user_gesture && start.pressed;
      if (clicked && c.opened_on_click) {
        EXPECT_EQ(opener.opened, std::vector<std::string>{c.opened_on_click});
        EXPECT_FALSE(press.pressed);
      } else {
        EXPECT_TRUE(opener.opened.empty());
        EXPECT_EQ(press.pressed, start.pressed) << "the press is left to what it was for";
      }
    }
  }
}

TEST(NavigationPolicy, OnePressOpensOneAddress) {
  RecordingOpener opener;
  Press press;
  EXPECT_FALSE(navigation_policy({"https://example.com/first", true, press.take()}, opener));
  EXPECT_FALSE(navigation_policy({"mailto:info@example.com", true, press.take()}, opener));
  EXPECT_EQ(opener.opened, std::vector<std::string>{"https://example.com/first"});
}

// The opener's outcome is never consulted: one that fails still sees the navigation refused.
TEST(NavigationPolicy, RefusesEvenWhenTheOpenerFails) {
  class FailingOpener final : public UrlOpener {
   public:
    void open_url(std::string) override { ++calls; }
    int calls = 0;
  } opener;
  Press press;
  EXPECT_FALSE(navigation_policy({"https://example.com/", true, press.take()}, opener));
  EXPECT_EQ(opener.calls, 1);
}

}  // namespace
