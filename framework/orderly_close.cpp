// Closing windows and quitting in order: page first, then the engine's storage, then the window.
#include "orderly_close.hpp"

#include "page_hook.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <csignal>
#include <utility>

namespace {

// One per window, made when the close handler is attached and deleted by free_site when that
// handler is disconnected; closing makes sure only the first close request starts the wait.
struct ClosingWindow {
  GtkWindow* window;  // the site dies with the window
  WebKitWebView* view;
  bool closing = false;
};

gboolean on_close_request(GtkWindow*, gpointer data) {
  auto* site = static_cast<ClosingWindow*>(data);
  // A repeated request during the wait keeps the window open and starts nothing new.
  if (site->closing) return TRUE;
  site->closing = true;
  // This reference keeps the window alive until the delayed destroy drops it: the destroy comes
  // STORAGE_COMMIT_MS (700 ms) after the page answers or PAGE_ANSWER_MS (3000 ms) runs out.
  g_object_ref(site->window);
  call_page_hook_and_wait(site->view, CLOSE_PAGE_HOOK, nlohmann::json::object(), PAGE_ANSWER_MS, [site] {
    g_timeout_add_once(STORAGE_COMMIT_MS, [](gpointer window) {
      gtk_window_destroy(GTK_WINDOW(window));
      g_object_unref(window);
    }, site->window);
  });
  return TRUE;
}

void free_site(gpointer data, GClosure*) { delete static_cast<ClosingWindow*>(data); }

void end_now(GtkApplication* application) {
  g_application_quit(G_APPLICATION(application));
}

void quit_in_order(GtkApplication* application) {
  constexpr const char* QUITTING = "quilvo-quitting";
  // A second quit request, from a signal or the action, ends the loop at once.
  if (g_object_get_data(G_OBJECT(application), QUITTING)) return end_now(application);
  g_object_set_data(G_OBJECT(application), QUITTING, GINT_TO_POINTER(1));
  // Fallback: 3000 + 700 + 1000 = 4700 ms after the first request, the loop ends whatever the
  // windows are doing.
  g_timeout_add_once(PAGE_ANSWER_MS + STORAGE_COMMIT_MS + 1000,
                     [](gpointer app) { end_now(GTK_APPLICATION(app)); }, application);
  // Copied, since a close can change the application's window list while it is walked.
  GList* windows = g_list_copy(gtk_application_get_windows(application));
  for (GList* w = windows; w; w = w->next) gtk_window_close(GTK_WINDOW(w->data));
  g_list_free(windows);
}

gboolean on_quit_signal(gpointer application) {
  quit_in_order(GTK_APPLICATION(application));
  // Stays installed, so a second signal reaches quit_in_order and ends the loop.
  return G_SOURCE_CONTINUE;
}

void on_quit_action(GSimpleAction*, GVariant*, gpointer application) { quit_in_order(GTK_APPLICATION(application)); }

}  // namespace

void attach_orderly_close(GtkWindow* window, WebKitWebView* view) {
  // free_site runs as the handler's destroy notify, so the site lives exactly as long as the
  // connection.
  g_signal_connect_data(window, "close-request", G_CALLBACK(on_close_request), new ClosingWindow{window, view},
                        free_site, GConnectFlags{});
}

void attach_quit_requests(GtkApplication* application) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, on_quit_signal, application);
  GSimpleAction* quit = g_simple_action_new("quit", nullptr);
  g_signal_connect(quit, "activate", G_CALLBACK(on_quit_action), application);
  g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(quit));
  // The action map holds its own reference to the action.
  g_object_unref(quit);
}
