// Snapshots of the web view for the end-to-end build: a page script awaits
// window.webkit.messageHandlers.e2eSnapshot.postMessage(name), and the web view's visible area is
// saved as <QUILVO_E2E_SNAPSHOTS>/<name>.png before the promise resolves with that path.
#pragma once

#include <webkit/webkit.h>

namespace e2e_snapshot {

void serve(WebKitWebView* view);

}  // namespace e2e_snapshot
