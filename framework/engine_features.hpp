// Engine features the shell's web views run with beyond WebKitGTK's defaults.
#pragma once

typedef struct _WebKitSettings WebKitSettings;

// The compositor redraws only the part of a frame that changed, so a small animation (the sparks of
// a main button) costs its own area in every frame rather than the whole window, which matters most
// where the window is rendered without a graphics processor. An engine without it keeps its default.
void enable_engine_features(WebKitSettings* settings);
