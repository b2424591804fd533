// The end-to-end build's view of the window: later loads, the end of the web process and what
// the window shows then, and the file chooser with its filters.
#include "e2e_window_hooks.hpp"

#include "e2e_hooks.hpp"

#include "gobject_ptr.hpp"
#include "web_window.hpp"

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit/webkit.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace e2e_hooks {
namespace {

// Texts of the labels and buttons under widget, in order.
void collect_texts(GtkWidget* widget, nlohmann::json& labels, nlohmann::json& buttons) {
  // The walk is depth-first in widget order. Any button with a label is recorded, visible or not,
  // but labels only when visible. The recursion still enters a button's children, so a visible
  // label inside a button also lands in labels.
  if (GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget))) {
    buttons.push_back(gtk_button_get_label(GTK_BUTTON(widget)));
  } else if (GTK_IS_LABEL(widget) && gtk_widget_get_visible(widget)) {
    labels.push_back(gtk_label_get_text(GTK_LABEL(widget)));
  }
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
    collect_texts(child, labels, buttons);
  }
}

// One object shared by the load, termination and chooser callbacks, and not freed here. loads
// counts finished loads of the collector page. choosers_seen keeps each chooser from being
// reported again on every poll.
struct WindowWatch {
  AppHandle app;
  int loads = 0;
  std::set<GtkWidget*> choosers_seen;
};

void on_reload_script_done(GObject* view, GAsyncResult* result, gpointer) {
  GErrorPtr error;
  // On success this returns a new reference, released below. On failure it returns null and fills
  // error.
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, error.out());
  if (!value) {
    say("E2E-RELOAD-ERROR " + error.message());
    return;
  }
  say("E2E-RELOAD-RESULT " + take_gstring(jsc_value_to_json(value, 0)));
  g_object_unref(value);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* watch = static_cast<WindowWatch*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  // Only a finished load of the collector page counts. Started, redirected and committed events
  // are ignored, as are other pages.
  if (event != WEBKIT_LOAD_FINISHED || !uri || !g_str_has_suffix(uri, "/quilvo-accounting/index.html")) return;
  // The first finished load is skipped, so E2E-LOADED and the reload script start with the second,
  // e.g. after a reload of the page.
  if (++watch->loads == 1) return;
  say("E2E-LOADED");
  // The file is read again at each load. An unset variable gives an empty path, the open fails,
  // and the body stays empty, so nothing is run.
  std::ifstream file(env("QUILVO_E2E_RELOAD_SCRIPT"));
  std::stringstream body;
  body << file.rdbuf();
  if (body.str().empty()) return;
  // The file's text is the body of an async function called with no arguments. Its result or error
  // arrives in on_reload_script_done.
  webkit_web_view_call_async_javascript_function(view, body.str().c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                 on_reload_script_done, nullptr);
}

// Connected with g_signal_connect_after, so it runs after normally connected handlers. The idle
// callback defers the report further, until whatever the window changed in response is in place.
void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  say("E2E-TERMINATED");
  // After the shell's own handler has decided.
  g_idle_add_once([](gpointer watched) {
    auto* watch = static_cast<WindowWatch*>(watched);
    WebWindow* window = watch->app.window("main");
    nlohmann::json labels = nlohmann::json::array(), buttons = nlohmann::json::array();
    collect_texts(GTK_WIDGET(window->gtk_window()), labels, buttons);
    // True only when the window's direct child is still the web view itself, not something put in
    // its place.
    bool view_shown = gtk_window_get_child(window->gtk_window()) == GTK_WIDGET(window->web_view());
    say("E2E-SHOWN " + nlohmann::json{{"labels", labels}, {"web_view_shown", view_shown}}.dump());
  }, data);
}

// Which of these files the filter lets the chooser show.
nlohmann::json shown_by(GtkFileFilter* filter) {
  nlohmann::json shown = nlohmann::json::object();
  // The content type is guessed from the name alone (no data), so matching rests on the extension.
  // "rechnung.PDF" tests an upper-case suffix.
  for (const char* name : {"e-rechnung.xml", "rechnung.PDF", "foto.jpg", "scan.png", "notiz.txt", "archiv.zip"}) {
    GObjectPtr<GFileInfo> info(g_file_info_new());
    g_file_info_set_display_name(info.get(), name);
    gchar* type = g_content_type_guess(name, nullptr, 0, nullptr);
    g_file_info_set_content_type(info.get(), type);
    g_free(type);
    // This builds an object such as {"e-rechnung.xml": true, "notiz.txt": false}.
    shown[name] = gtk_filter_match(GTK_FILTER(filter), info.get()) != FALSE;
  }
  return shown;
}

struct Pick {
  GObjectPtr<GtkWidget> dialog;
  guint wanted = 1;  // files to be selected: one, or every file of the folder picked
  // Counts 100 ms ticks. After 300 (about 30 s) the dialog is accepted with whatever is selected.
  int waited = 0;
};

// Counts only the regular files directly in the folder, not subfolders. A folder that cannot be
// opened counts 0.
guint files_in(const std::string& folder) {
  guint count = 0;
  if (GDir* dir = g_dir_open(folder.c_str(), 0, nullptr)) {
    while (const char* name = g_dir_read_name(dir)) {
      gchar* path = g_build_filename(folder.c_str(), name, nullptr);
      if (g_file_test(path, G_FILE_TEST_IS_REGULAR)) ++count;
      g_free(path);
    }
    g_dir_close(dir);
  }
  return count;
}

// The chooser's file list, as a person's Ctrl+A there would find it.
GtkWidget* file_list(GtkWidget* widget) {
  // Only a mapped tree view qualifies, so hidden lists are passed over. The first one found in
  // depth-first order wins.
  if (GTK_IS_TREE_VIEW(widget) && gtk_widget_get_mapped(widget)) return widget;
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
    if (GtkWidget* found = file_list(child)) return found;
  }
  return nullptr;
}

// Accepts once the chooser has the files selected; its folder loads in the background.
gboolean accept_when_selected(gpointer data) {
  auto* pick = static_cast<Pick*>(data);
  GObjectPtr<GListModel> files(gtk_file_chooser_get_files(GTK_FILE_CHOOSER(pick->dialog.get())));
  // For a single file, set_file already chose it. For a folder, select-all is retried on each tick
  // because the folder fills in asynchronously: with 12 wanted and 5 rows loaded, the count is
  // still short.
  if (pick->wanted > 1 && g_list_model_get_n_items(files.get()) < pick->wanted) {
    // The tree view APIs are deprecated in GTK 4, so their warnings are silenced just for this
    // call.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (GtkWidget* list = file_list(pick->dialog.get())) gtk_tree_selection_select_all(gtk_tree_view_get_selection(GTK_TREE_VIEW(list)));
    G_GNUC_END_IGNORE_DEPRECATIONS
    files.reset(gtk_file_chooser_get_files(GTK_FILE_CHOOSER(pick->dialog.get())));
  }
  // Keeps polling while the selection is short and fewer than 300 ticks have passed.
  if (g_list_model_get_n_items(files.get()) < pick->wanted && ++pick->waited < 300) return G_SOURCE_CONTINUE;
  // g_get_real_time gives microseconds, so dividing by 1000 gives milliseconds since 1970.
  say("E2E-CHOOSER-OPEN " + std::to_string(g_get_real_time() / 1000));
  gtk_dialog_response(GTK_DIALOG(pick->dialog.get()), GTK_RESPONSE_ACCEPT);
  // The Pick and its reference to the dialog are dropped, and G_SOURCE_REMOVE ends this timeout.
  delete pick;
  return G_SOURCE_REMOVE;
}

void report_chooser(GtkWidget* dialog) {
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  nlohmann::json filters = nlohmann::json::array();
  GObjectPtr<GListModel> list(gtk_file_chooser_get_filters(chooser));
  for (guint i = 0; i < g_list_model_get_n_items(list.get()); ++i) {
    // g_list_model_get_item returns a new reference, which the pointer takes over.
    GObjectPtr<GtkFileFilter> filter(GTK_FILE_FILTER(g_list_model_get_item(list.get(), i)));
    filters.push_back({{"name", gtk_file_filter_get_name(filter.get())}, {"shows", shown_by(filter.get())}});
  }
  GtkFileFilter* selected = gtk_file_chooser_get_filter(chooser);
  nlohmann::json labels = nlohmann::json::array(), buttons = nlohmann::json::array();
  collect_texts(dialog, labels, buttons);
  gboolean dark = FALSE;
  // Reports the default settings' dark-theme preference as the dialog sees it.
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  say("E2E-CHOOSER " + nlohmann::json{
                           {"title", gtk_window_get_title(GTK_WINDOW(dialog)) ? gtk_window_get_title(GTK_WINDOW(dialog)) : ""},
                           {"filters", filters},
                           {"selected_filter", selected && gtk_file_filter_get_name(selected) ? gtk_file_filter_get_name(selected) : ""},
                           {"multiple", gtk_file_chooser_get_select_multiple(chooser) != FALSE},
                           {"buttons", buttons},
                           {"prefer_dark", dark != FALSE},
                       }.dump());
  std::string pick = env("QUILVO_E2E_PICK");
  if (pick.empty()) {
    // Without a pick, the chooser is cancelled so the flow that opened it goes on.
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    return;
  }
  GObjectPtr<GFile> file(g_file_new_for_path(pick.c_str()));
  guint wanted = 1;
  if (g_file_test(pick.c_str(), G_FILE_TEST_IS_DIR)) {
    // For a folder, the chooser moves into it and expects every regular file, e.g. a folder of 4
    // files gives wanted = 4.
    gtk_file_chooser_set_current_folder(chooser, file.get(), nullptr);
    wanted = files_in(pick);
  } else {
    gtk_file_chooser_set_file(chooser, file.get(), nullptr);
  }
  // QUILVO_E2E_CHOOSER=person: the file is chosen, but the person's own key or click confirms it.
  if (env("QUILVO_E2E_CHOOSER") == "person") return;
  // The Pick holds its own reference to the dialog, keeping it alive while it is polled every 100
  // ms.
  g_timeout_add(100, accept_when_selected, new Pick{GObjectPtr<GtkWidget>::ref(dialog), wanted});
}

gboolean look_for_chooser(gpointer data) {
  auto* watch = static_cast<WindowWatch*>(data);
  // The returned list is not owned here, so it is not released; only the items taken from it are.
  GListModel* toplevels = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
    GObjectPtr<GtkWidget> toplevel(static_cast<GtkWidget*>(g_list_model_get_item(toplevels, i)));
    if (!GTK_IS_FILE_CHOOSER(toplevel.get()) || !gtk_widget_get_mapped(toplevel.get())) continue;
    // insert reports false for a chooser already recorded, so each chooser is reported once across
    // the repeated polls.
    if (!watch->choosers_seen.insert(toplevel.get()).second) continue;
    report_chooser(toplevel.get());
  }
  // Polls for the rest of the run, so later choosers are caught too.
  return G_SOURCE_CONTINUE;
}

}  // namespace

void watch_window(AppHandle app) {
  auto* watch = new WindowWatch{app, 0, {}};
  WebWindow* window = app.window("main");
  g_signal_connect(window->web_view(), "load-changed", G_CALLBACK(on_load_changed), watch);
  // Connected after the default handlers so that on_terminated follows the shell's own reaction.
  g_signal_connect_after(window->web_view(), "web-process-terminated", G_CALLBACK(on_terminated), watch);
  // Choosers appear as new toplevel windows and are found by polling every 100 ms.
  g_timeout_add(100, look_for_chooser, watch);
}

}  // namespace e2e_hooks
