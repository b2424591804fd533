// The default window icon. GTK 4 sets window icons by name only, so the icon is written as a PNG
// into an icon folder of ours, which joins the icon theme's search path.
#pragma once

#include "app_context.hpp"  // IconImage
#include "result.hpp"

#include <string>
#include <string_view>

// Writes icon as folder/<name>.png, adds folder to the display's icon theme and makes name the
// default icon of every window.
Result<> install_window_icon(const IconImage& icon, std::string_view name, const std::string& folder);
