// Which navigations the web view of the window "main" may follow: every one, except an http or
// https address on a host that is not local, which goes to the system's default handler instead.
#pragma once

#include "facility.hpp"

#include <string_view>

// True: the navigation proceeds. False: url was handed to opener and the navigation is refused.
bool navigation_policy(std::string_view url, UrlOpener& opener);
