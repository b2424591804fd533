// Escape pressed while the focus is inside a framed document (a PDF in the engine's viewer, a page
// in a frame of its own) reaches only that document. The window hands it on to the framing page as
// well, so that a dialog holding the frame closes on Escape wherever the focus is in it.
#pragma once

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

void attach_frame_escape(GtkWindow* window, WebKitWebView* view);
