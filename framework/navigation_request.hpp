// What a window's navigation handler is told about a navigation the web view is about to start.
// The web view does not say which frame a navigation is for, only whether the user started it.
#pragma once

#include <string_view>

struct NavigationRequest {
  std::string_view url;
  // The user started it: a click on a link, or a window that such a click opens. Loads that a
  // page's script or markup starts (frames, redirects, location changes) are not.
  bool user_gesture = false;
};
