// The file chooser of a window's web view: the page's file inputs open a chooser with the
// window's own filters, in the dark variant to match the window. The engine's own chooser maps a
// page's accept list imperfectly (some file kinds stay hidden).
#pragma once

#include <string>
#include <vector>

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

// A filter of the chooser; a file shows when it matches any of the lists.
struct FileChooserFilter {
  std::string name;
  std::vector<std::string> mime_types;  // "application/pdf", "image/*"
  std::vector<std::string> suffixes;    // "xml", without the dot, any letter case
  std::vector<std::string> patterns;    // "*"
};

// The first filter is the one selected when the chooser opens. Without filters the chooser
// takes the engine's filter made from the page's accept list.
void attach_file_chooser(GtkWindow* window, WebKitWebView* view, std::vector<FileChooserFilter> filters);
