// Files dropped on a window. The web view gives a page no files on a drop, so the window takes
// file drops itself, ahead of the web view, and hands them to the top frame of the shell's own
// page: the drag's enter and leave, then each dropped file's name, type, size and an address of
// its own for the bytes (dropped_files.hpp). No path reaches the page.
#pragma once

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

// The page's side: a function the top frame defines, called with one JSON text
// {"phase": "enter" | "leave" | "drop", "files": [{name, type, size, lastModified, url}]}.
inline constexpr const char* DROP_PAGE_HOOK = "__quilvoDesktopDrop";

void attach_file_drop(GtkWindow* window, WebKitWebView* view);
