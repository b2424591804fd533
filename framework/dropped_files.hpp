// Files a drop hands to a page. The page gets them as the engine's own files, as if chosen in its
// file input: the shell answers the file chooser of the drop's own input with the dropped files
// instead of opening a dialog. The engine then reads each file from disk as the page reads it,
// exactly as it reads a chosen file, and the page learns names, types and sizes but never a path.
// A drop's input is marked with the drop's token, which only the page's drop hook is told: every
// other input is the user's own and opens the chooser, and a marked one whose offer is gone (or
// never was) is cancelled, so a drop never opens a chooser by itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;

// The page marks a drop's input with accept="<DROP_INPUT_TYPE><token>": the engine hands the
// shell an input's accepted types (lower-cased, which a token of hex digits survives).
inline constexpr std::string_view DROP_INPUT_TYPE = "application/x-quilvo-drop-";

// Lets view's file chooser be answered with dropped files; attached before the window's own chooser.
void attach_dropped_files(WebKitWebView* view);

// Offers these files (local paths) to the page of view: the file input marked with the returned
// token, which may pick several files, takes them once, unless they are withdrawn first.
std::string offer_dropped_files(WebKitWebView* view, std::vector<std::string> paths);

// The page has had its chance to take the offered files; a marked input that comes later is
// cancelled. True when the offer was still open, its files not taken.
bool withdraw_dropped_files(WebKitWebView* view, std::string_view token);
