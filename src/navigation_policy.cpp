// The navigation policy of the main window.
#include "navigation_policy.hpp"

#include "asset_serving.hpp"
#include "web_url.hpp"

#include <array>

namespace {
// Schemes that always stay in the web view, in the order they are tested.
constexpr std::array<std::string_view, 5> PROCEEDING_SCHEMES = {"blob", "data", CONTENT_SCHEME, "asset", "about"};
constexpr std::string_view LOCAL_HOST = "localhost";
constexpr std::string_view LOCAL_SUFFIX = ".localhost";
}  // namespace

bool navigation_policy(std::string_view url, UrlOpener& opener) {
  WebUrl parsed = parse_web_url(url);
  for (std::string_view scheme : PROCEEDING_SCHEMES) {
    if (parsed.scheme == scheme) return true;
  }
  if (!parsed.host) return true;
  const std::string& host = *parsed.host;
  if (host == LOCAL_HOST || (host.size() > LOCAL_HOST.size() && host.ends_with(LOCAL_SUFFIX))) return true;
  if (parsed.scheme == "https" || parsed.scheme == "http") {
    opener.open_url(parsed.text);  // its outcome is not ours to report
    return false;
  }
  return true;
}
