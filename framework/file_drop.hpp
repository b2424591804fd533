// Files dropped on a window. The web view gives a page no files on a drop, so the window takes
// file drops itself, ahead of the web view, and hands them to the top frame of the shell's own
// page: the drag's enter and leave, then each dropped file's name, type, size and a one-time
// address of its bytes, which the content scheme serves straight from the file. No path reaches
// the page, and the shell never holds a file's bytes.
#pragma once

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

// The page's side: a function the top frame defines, called with one JSON text
// {"phase": "enter" | "leave" | "drop", "files": [{name, type, size, lastModified, url}]}.
inline constexpr const char* DROP_PAGE_HOOK = "__quilvoDesktopDrop";
// The path under the shell's origin where dropped files' bytes are served, one request each.
inline constexpr const char* DROPPED_FILE_PATH = "/.dropped/";

void attach_file_drop(GtkWindow* window, WebKitWebView* view);

// Answers request when it asks for a dropped file's bytes (true); false for every other address.
bool serve_dropped_file(WebKitURISchemeRequest* request);
