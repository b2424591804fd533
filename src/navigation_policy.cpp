// The navigation policy of the main window.
#include "navigation_policy.hpp"

#include "asset_serving.hpp"
#include "web_url.hpp"

#include <algorithm>
#include <array>

namespace {
// Schemes that always stay in the web view, in the order they are tested.
constexpr std::array<std::string_view, 5> PROCEEDING_SCHEMES = {"blob", "data", CONTENT_SCHEME, "asset", "about"};
// Schemes without a host that the system's default handler takes (the opener's granted scopes).
constexpr std::array<std::string_view, 2> HANDED_ON_SCHEMES = {"mailto", "tel"};
constexpr std::string_view LOCAL_HOST = "localhost";
constexpr std::string_view LOCAL_SUFFIX = ".localhost";

bool is_local(const std::optional<std::string>& host) {
  return host && (*host == LOCAL_HOST || (host->size() > LOCAL_HOST.size() && host->ends_with(LOCAL_SUFFIX)));
}

bool is_web(std::string_view scheme) { return scheme == "https" || scheme == "http"; }

template <std::size_t N>
bool is_one_of(std::string_view scheme, const std::array<std::string_view, N>& schemes) {
  return std::ranges::find(schemes, scheme) != schemes.end();
}
}  // namespace

bool navigation_policy(const NavigationRequest& navigation, UrlOpener& opener) {
  WebUrl parsed = parse_web_url(navigation.url);
  if (is_one_of(parsed.scheme, PROCEEDING_SCHEMES)) return true;
  if (is_web(parsed.scheme) && is_local(parsed.host)) return true;
  // A frame's source, a redirect or a page script's navigation is no reason to start a program
  // on the user's desktop: only the user's own click is, one program per click. The engine calls a
  // navigation from a script that the shell runs in the page the user's too, so a real click or key
  // press that the window saw decides, and is used up by it.
  const bool handed_on = is_web(parsed.scheme) || is_one_of(parsed.scheme, HANDED_ON_SCHEMES);
  if (handed_on && navigation.user_gesture && navigation.take_person_action && navigation.take_person_action()) {
    opener.open_url(parsed.text);  // its outcome is not ours to report
  }
  // The web view shows nothing of its own for any other scheme: following it would only replace
  // the page with the engine's error page.
  return false;
}
