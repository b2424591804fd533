// Files dropped on a window. The web view gives a page no files on a drop, so the window takes
// file drops itself, ahead of the web view, and hands them to the top frame of the shell's own
// page: the drag's enter and leave, then each dropped file's name, type, size and an address of
// its own for the bytes, which the content scheme reads from the file part by part as the page
// asks for them. No path reaches the page, and the shell holds at most one part of a file at a time.
#pragma once

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

// The page's side: a function the top frame defines, called with one JSON text
// {"phase": "enter" | "leave" | "drop", "files": [{name, type, size, lastModified, url}]}.
// The page reads a file as parts: url + "/" + offset, from 0, in order, each once; an empty part ends it.
inline constexpr const char* DROP_PAGE_HOOK = "__quilvoDesktopDrop";
// The path under the shell's origin where dropped files' bytes are served.
inline constexpr const char* DROPPED_FILE_PATH = "/.dropped/";

void attach_file_drop(GtkWindow* window, WebKitWebView* view);

// Answers request when it asks for a dropped file's bytes (true); false for every other address.
bool serve_dropped_file(WebKitURISchemeRequest* request);
