// The setup step: creates the only window, "main", with its web view showing the receipt collector.
#pragma once

#include "result.hpp"
#include "shell.hpp"
#include "web_window.hpp"

#include <string_view>

inline constexpr LogicalSize MAIN_WINDOW_SIZE = {1440, 900};      // when restored
inline constexpr LogicalSize MAIN_WINDOW_MIN_SIZE = {960, 600};
inline constexpr Rgba MAIN_WINDOW_BACKGROUND = {0x1C, 0x1C, 0x1E, 0xFF};

Result<> setup_main_window(AppHandle app);
