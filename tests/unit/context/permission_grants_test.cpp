/*
 * Tests a default-built PermissionGrants, plus glob_match. The first test expects a catalogue of
 * 337 permissions, of which 94 command keys are allowed, each through one grant tied to the window
 * labelled "main" and the shell's own pages. The command cases show that facility commands need
 * that grant, an exact label and an own page. Application commands pass from any window but not
 * from a remote page. check_open_url is tested against the opener scope, and glob_match on its
 * own.
 */
#include "permission_grants.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// A call from the shell's own page: the label fills both window fields of CommandCall, and the
// origin is a default PageOrigin.
CommandCall own_page(std::string_view key, std::string_view window = "main") {
  return CommandCall{key, window, window, PageOrigin{}};
}

// A call from window "main" whose origin is built from false and the page URL; the cases expect
// such calls to be treated as coming from remote pages.
CommandCall remote_page(std::string_view key, std::string url) {
  return CommandCall{key, "main", "main", PageOrigin{false, std::move(url)}};
}

}  // namespace

TEST(PermissionGrants, TableHoldsTheDefaultSetsForMainOnly) {
  PermissionGrants grants;
  EXPECT_EQ(grants.catalogue_permission_count(), 337u);
  std::vector<std::string> keys = grants.allowed_command_keys();
  EXPECT_EQ(keys.size(), 94u);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(PermissionGrants::is_facility_command(key));
    auto applying = grants.check_command(own_page(key));
    ASSERT_TRUE(applying.ok());
    ASSERT_EQ(applying->size(), 1u);
    const CommandGrant& grant = *applying->front();
    EXPECT_TRUE(grant.shell_own_pages);
    EXPECT_EQ(grant.window_patterns, std::vector<std::string>{"main"});
    EXPECT_TRUE(grant.webview_patterns.empty());
    EXPECT_FALSE(grant.scope.has_value());
  }
}

TEST(PermissionGrants, CommandCheck) {
  struct Case {
    std::string_view name;
    CommandCall call;
    bool allowed;
  };
  // Window labels match case-sensitively and as a whole, so "Main" and "main2" are refused. A
  // remote page is refused even on the localhost host name, while "tray.new" passes this check.
  const Case cases[] = {
      {"read inner size", own_page("window.inner_size"), true},
      {"read app version", own_page("app.version"), true},
      {"toggle maximise", own_page("window.internal_toggle_maximize"), true},
      {"open URL", own_page("opener.open_url"), true},
      {"reveal item", own_page("opener.reveal_item_in_dir"), true},
      {"tray passes the check", own_page("tray.new"), true},
      {"resize", own_page("window.set_size"), false},
      {"close", own_page("window.close"), false},
      {"new web view window", own_page("webview.create_window"), false},
      {"exit", own_page("app.exit"), false},
      {"open path", own_page("opener.open_path"), false},
      {"unknown facility command", own_page("window.no_such_command"), false},
      {"unknown facility", own_page("shell.execute"), false},
      {"label differs in case", own_page("window.inner_size", "Main"), false},
      {"other window", own_page("window.inner_size", "main2"), false},
      {"remote page", remote_page("window.inner_size", "https://example.com/"), false},
      {"remote page on the shell's host name", remote_page("app.version", "http://localhost/"), false},
      {"application command", own_page("zp_fetch"), true},
      {"other application command", own_page("anything_else"), true},
      {"application command from another window", own_page("zp_fetch", "other"), true},
      {"application command from a remote page", remote_page("zp_fetch", "https://example.com/"), false},
  };
  PermissionGrants grants;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = grants.check_command(c.call);
    EXPECT_EQ(result.ok(), c.allowed);
    if (!result.ok()) {
      // Every refusal carries the same message with the command key, whatever the reason.
      EXPECT_EQ(result.error().message, "Command " + std::string(c.call.key) + " not allowed by ACL");
    } else if (!PermissionGrants::is_facility_command(c.call.key)) {
      // An allowed application command comes back with no grants at all, while allowed facility
      // commands return the grant that applied.
      EXPECT_TRUE(result->empty());
    }
  }
}

TEST(PermissionGrants, OpenUrlScope) {
  struct Case {
    std::string_view url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://brenvik.de/quilvo", true},
      {"http://example.com", true},
      {"mailto:info@brenvik.de", true},
      {"tel:+4930123456", true},
      {"https://", true},
      {"HTTPS://brenvik.de", false},
      {"Mailto:x@y.z", false},
      {"file:///etc/passwd", false},
      {"ftp://example.com/file", false},
      {"javascript:alert(1)", false},
      {"quilvo://localhost/index.html", false},
      {" https://brenvik.de", false},
      {"https:/brenvik.de", false},
      {"", false},
  };
  PermissionGrants grants;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Result<> result = grants.check_open_url(c.url);
    EXPECT_EQ(result.ok(), c.allowed);
    if (!result.ok()) {
      EXPECT_EQ(result.error().message, "Not allowed to open url " + std::string(c.url));
    }
  }
  // No entry names an application, so asking for one is refused.
  EXPECT_FALSE(grants.check_open_url("https://brenvik.de", "firefox").ok());
  ASSERT_NE(grants.facility_scope("opener"), nullptr);
  // The opener scope has four allow entries, and the cases accept http, https, mailto and tel
  // URLs.
  EXPECT_EQ(grants.facility_scope("opener")->allow.size(), 4u);
  // A facility without a scope gives nullptr, not an empty scope.
  EXPECT_EQ(grants.facility_scope("window"), nullptr);
}

TEST(GlobMatch, StarMatchesAnyRunOverTheWholeText) {
  struct Case {
    std::string_view pattern;
    std::string_view text;
    bool match;
  };
  // "*" matches any run of characters, including slashes and the empty run, and "?" is an ordinary
  // character. The pattern must cover the whole text, so "*.js" does not match "x.jsx" and an
  // empty pattern matches only empty text.
  const Case cases[] = {
      {"main", "main", true},        {"main", "Main", false},       {"main", "main2", false},
      {"main", "", false},           {"", "", true},                {"*", "", true},
      {"*", "a/b/c", true},          {"http://*", "http://a/b?c", true},
      {"http://*", "http:/", false}, {"a*b*c", "a-b-b-c", true},    {"a*b*c", "a-b-b-d", false},
      {"*.js", "x/y.js", true},      {"*.js", "x.jsx", false},      {"**a", "bba", true},
      {"a?c", "abc", false},         {"a?c", "a?c", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + std::string(c.text));
    EXPECT_EQ(glob_match(c.pattern, c.text), c.match);
  }
}
