// What the window "main" takes from the desktop beyond the framework's defaults: dropped and
// picked receipts, its page back after the web process ended, German in the web view's own
// controls, and Escape from a framed receipt reaching the page.
#pragma once

#include "shell.hpp"
#include "web_window.hpp"

// Before the window's web view is created: languages reach only web processes started after.
void prepare_main_web_context(AppHandle app);
void attach_main_window_desktop(WebWindow& window);
