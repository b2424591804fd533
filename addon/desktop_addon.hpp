// The desktop add-on: injected into every document of the main window's main frame before the
// document's own scripts run.
#pragma once

#include <string_view>

extern const std::string_view DESKTOP_ADDON_SCRIPT;
