// Watching a window's real input for its RealInput record: every key and pointer press bound for
// the window's content, seen on its way down, before the web view gets it, and left untouched.
#pragma once

#include "real_input.hpp"

typedef struct _GtkWindow GtkWindow;

// record must outlive the window.
void watch_real_input(GtkWindow* window, RealInput& record);
