// Closing a window, or quitting, without losing what its page holds. The engine ends a page whose
// window is destroyed without its "pagehide", so a window that is asked to close stays until its
// page has written what it holds (or a time limit has passed: a hung page does not keep it), and
// then as long as the engine takes to commit the page's storage to disk.
#pragma once

typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

// The page's side: an async function the top frame defines, called with "{}" when its window is
// about to close; the window waits for its promise.
inline constexpr const char* CLOSE_PAGE_HOOK = "__quilvoBeforeClose";

// How long a page has to answer, and how long the engine has after it. Its network process
// commits local storage writes in transactions it keeps open for 500 ms.
inline constexpr unsigned PAGE_ANSWER_MS = 3000;
inline constexpr unsigned STORAGE_COMMIT_MS = 700;

// Every close request of window (the title bar's button, Alt+F4, gtk_window_close) goes this way.
void attach_orderly_close(GtkWindow* window, WebKitWebView* view);

// The application's own ways to end: its "quit" action (as a desktop calls it over the bus) and
// SIGTERM, SIGINT and SIGHUP (as at logging out) close every window as above. A second signal, or a close that takes longer
// than the page's and the engine's time together, ends the event loop at once.
void attach_quit_requests(GtkApplication* application);
