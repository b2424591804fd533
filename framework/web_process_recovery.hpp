// A web view whose web process ends (an engine crash, the system ending it for memory) is left
// blank by the engine. The window loads its page again, as the page's data is stored; when the
// process ends again soon after, the window shows a message instead of loading in a loop.
#pragma once

#include <string>

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

// An end of the web process within this many seconds of the one before counts as "again".
inline constexpr int WEB_PROCESS_RECOVERY_SECONDS = 60;

void attach_web_process_recovery(GtkWindow* window, WebKitWebView* view, std::string message);
