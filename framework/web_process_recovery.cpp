// Loading a window's page again after its web process ended.
#include "web_process_recovery.hpp"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace {

struct Recovery {
  GtkWindow* window;  // owns the view, and with it this record
  std::string message;
  gint64 last_end = 0;
};

void show_message(const Recovery& recovery) {
  GtkWidget* label = gtk_label_new(nullptr);
  gchar* markup = g_markup_printf_escaped("<span size=\"large\">%s</span>", recovery.message.c_str());
  gtk_label_set_markup(GTK_LABEL(label), markup);
  g_free(markup);
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
  gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
  gtk_widget_set_margin_start(label, 48);
  gtk_widget_set_margin_end(label, 48);
  // The web view leaves the window but lives on: the window's record keeps its reference.
  gtk_window_set_child(recovery.window, label);
}

void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
  auto* recovery = static_cast<Recovery*>(data);
  gint64 now = g_get_monotonic_time();
  bool again = recovery->last_end != 0 && now - recovery->last_end < gint64{WEB_PROCESS_RECOVERY_SECONDS} * G_USEC_PER_SEC;
  recovery->last_end = now;
  if (again) {
    show_message(*recovery);
    return;
  }
  webkit_web_view_reload(view);
}

void free_recovery(gpointer data, GClosure*) { delete static_cast<Recovery*>(data); }

}  // namespace

void attach_web_process_recovery(GtkWindow* window, WebKitWebView* view, std::string message) {
  g_signal_connect_data(view, "web-process-terminated", G_CALLBACK(on_terminated),
                        new Recovery{window, std::move(message)}, free_recovery, GConnectFlags{});
}
