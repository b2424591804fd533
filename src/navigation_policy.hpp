// Which navigations the web view of the window "main" may follow: the shell's own content and
// local addresses stay in the window; an external http or https address, and a mailto or tel
// address, go to the system's default handler when the user started the navigation with a real
// click or key press (one per press); nothing else leaves the window or replaces its page.
#pragma once

#include "facility.hpp"
#include "navigation_request.hpp"

// True: the navigation proceeds. False: it is refused; a user-started one to an address for the
// system's default handler was handed to opener first, using up the person's action.
bool navigation_policy(const NavigationRequest& navigation, UrlOpener& opener);
