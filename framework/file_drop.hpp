// Files dropped on a window. The web view gives a page no files on a drop, so the window takes
// file drops itself, ahead of the web view, and tells the top frame of the shell's own page of the
// drag's enter and leave, then of the drop: how many files it brings, which the page takes as the
// engine's own files through a file input (dropped_files.hpp). No path reaches the page.
#pragma once

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

// The page's side: a function the top frame defines, called with one JSON text
// {"phase": "enter" | "leave" | "drop" | "lost", "files": <number, with "drop">, "token": <text>}.
// On a drop with files (and a token) the function clicks a file input that takes several files,
// marked with the token (dropped_files.hpp), before it returns: that input gets them. "lost" says
// that the drop of that token was not taken when the hook returned and its files are gone.
inline constexpr const char* DROP_PAGE_HOOK = "__quilvoDesktopDrop";

void attach_file_drop(GtkWindow* window, WebKitWebView* view);
