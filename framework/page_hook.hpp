// Calling a function that the shell's own page defines in its top frame. Only that page can be
// told anything this way: a page of another origin in the web view is never called, and a frame
// inside the page cannot reach the top frame's functions. The engine runs the call as a user
// gesture; what starts a program goes by the window's own record of real input instead.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <string_view>

typedef struct _WebKitWebView WebKitWebView;

// Whether view shows a page of the shell's own origin.
bool shows_own_page(WebKitWebView* view);

// Calls window[hook](detail), with detail as one JSON text, when the view shows the shell's own
// page and the page defines the hook; nothing otherwise.
void call_page_hook(WebKitWebView* view, std::string_view hook, const nlohmann::json& detail);

// The same, and awaits what the hook returns (a promise is waited for); answered runs once on the
// main thread when it has settled, when the view shows no page of the shell's own, or when the
// page has not answered within timeout_ms.
void call_page_hook_and_wait(WebKitWebView* view, std::string_view hook, const nlohmann::json& detail,
                             unsigned timeout_ms, std::function<void()> answered);
