// Answering a page's file input with a chooser of our own.
#include "file_chooser.hpp"

#include "gobject_ptr.hpp"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <memory>

namespace {

// The engine's own translations, so the title reads as the engine's chooser would in the user's language.
constexpr const char* ENGINE_TEXT_DOMAIN = "WebKitGTK-6.0";

struct ChooserSite {
  GtkWindow* window;  // owns the view, and with it this site
  std::vector<FileChooserFilter> filters;
};

struct OpenChooser {
  GObjectPtr<WebKitFileChooserRequest> request;
  GObjectPtr<GtkFileChooserNative> dialog;
};

GtkFileFilter* make_filter(const FileChooserFilter& filter) {
  GtkFileFilter* made = gtk_file_filter_new();
  gtk_file_filter_set_name(made, filter.name.c_str());
  for (const auto& type : filter.mime_types) gtk_file_filter_add_mime_type(made, type.c_str());
  for (const auto& suffix : filter.suffixes) gtk_file_filter_add_suffix(made, suffix.c_str());
  for (const auto& pattern : filter.patterns) gtk_file_filter_add_pattern(made, pattern.c_str());
  return made;
}

void on_response(GtkNativeDialog* native, int response, gpointer data) {
  std::unique_ptr<OpenChooser> open(static_cast<OpenChooser*>(data));
  // The dialog is still emitting this signal; it goes once the emission is over.
  g_idle_add([](gpointer dialog) { g_object_unref(dialog); return G_SOURCE_REMOVE; }, open->dialog.release());
  if (response != GTK_RESPONSE_ACCEPT) {
    webkit_file_chooser_request_cancel(open->request.get());
    return;
  }
  GObjectPtr<GListModel> files(gtk_file_chooser_get_files(GTK_FILE_CHOOSER(native)));
  std::vector<std::string> paths;
  for (guint i = 0; i < g_list_model_get_n_items(files.get()); ++i) {
    GObjectPtr<GFile> file(G_FILE(g_list_model_get_item(files.get(), i)));
    if (const char* path = g_file_peek_path(file.get())) paths.emplace_back(path);
  }
  std::vector<const char*> list;
  for (const auto& path : paths) list.push_back(path.c_str());
  list.push_back(nullptr);
  if (paths.empty()) {
    webkit_file_chooser_request_cancel(open->request.get());
  } else {
    webkit_file_chooser_request_select_files(open->request.get(), list.data());
  }
}

gboolean on_run_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data) {
  auto* site = static_cast<ChooserSite*>(data);
  bool multiple = webkit_file_chooser_request_get_select_multiple(request);
  const char* title = g_dgettext(ENGINE_TEXT_DOMAIN, multiple ? "Select Files" : "Select File");
  // No labels of our own: the buttons keep GTK's, in GTK's translation.
  GObjectPtr<GtkFileChooserNative> dialog(
      gtk_file_chooser_native_new(title, site->window, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr));
  auto* chooser = GTK_FILE_CHOOSER(dialog.get());
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  if (site->filters.empty()) {
    if (GtkFileFilter* accepted = webkit_file_chooser_request_get_mime_types_filter(request)) {
      gtk_file_chooser_add_filter(chooser, accepted);
    }
  }
  for (const auto& filter : site->filters) {
    GObjectPtr<GtkFileFilter> made(make_filter(filter));
    gtk_file_chooser_add_filter(chooser, made.get());
    if (&filter == &site->filters.front()) gtk_file_chooser_set_filter(chooser, made.get());
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog.get()), TRUE);
  auto* open = new OpenChooser{GObjectPtr<WebKitFileChooserRequest>::ref(request), GObjectPtr<GtkFileChooserNative>::ref(dialog.get())};
  g_signal_connect(dialog.get(), "response", G_CALLBACK(on_response), open);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog.get()));
  return TRUE;
}

void free_site(gpointer data, GClosure*) { delete static_cast<ChooserSite*>(data); }

}  // namespace

void attach_file_chooser(GtkWindow* window, WebKitWebView* view, std::vector<FileChooserFilter> filters) {
  // The shell's dialogs are dark like its window. The setting is the application's, so it is made
  // before the page first paints.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  g_signal_connect_data(view, "run-file-chooser", G_CALLBACK(on_run_file_chooser),
                        new ChooserSite{window, std::move(filters)}, free_site, GConnectFlags{});
}
