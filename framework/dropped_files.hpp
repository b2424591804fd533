// Files a drop hands to a page. The page gets them as the engine's own files, as if chosen in its
// file input: the shell answers the next file chooser of the view with the dropped files instead
// of opening a dialog. The engine then reads each file from disk as the page reads it, exactly as
// it reads a chosen file, and the page learns names, types and sizes but never a path.
#pragma once

#include <string>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;

// Lets view's file chooser be answered with dropped files; attached before the window's own chooser.
void attach_dropped_files(WebKitWebView* view);

// Offers these files (local paths) to the page of view: the view's next file chooser that may pick
// several files takes them, unless they are withdrawn first. Drops follow each other: each chooser
// takes the oldest offer still open. Returns the offer's number.
unsigned offer_dropped_files(WebKitWebView* view, std::vector<std::string> paths);

// The page has had its chance to take the offered files: the chooser the user opens later is the
// user's own again.
void withdraw_dropped_files(WebKitWebView* view, unsigned offer);
