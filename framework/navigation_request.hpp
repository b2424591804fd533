// What a window's navigation handler is told about a navigation the web view is about to start.
// The web view does not say which frame a navigation is for, only whether the user started it.
#pragma once

#include <functional>
#include <string_view>

struct NavigationRequest {
  std::string_view url;
  // The engine's word that the user started it: a click on a link, or a window that such a click
  // opens; loads that a page's script or markup starts (frames, redirects, location changes) are
  // not. A script that the shell runs in the page, and its timers, get the engine's word as well.
  bool user_gesture = false;
  // Uses up a person's real click or key press in the window of the last moment (RealInput): true
  // at most once per press. What decides that a person acted; empty means nobody did.
  std::function<bool()> take_person_action;
};
