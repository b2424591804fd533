// A window's real input, noted as it passes.
#include "real_input_watch.hpp"

#include <gtk/gtk.h>

namespace {

gboolean on_event(GtkEventControllerLegacy*, GdkEvent* event, gpointer data) {
  auto& record = *static_cast<RealInput*>(data);
  const auto now = RealInput::Clock::now();
  switch (gdk_event_get_event_type(event)) {
    case GDK_KEY_PRESS:
      record.key_pressed(gdk_key_event_get_keyval(event), gdk_key_event_get_keycode(event),
                         gdk_key_event_is_modifier(event) != FALSE, gdk_event_get_time(event), now);
      break;
    case GDK_KEY_RELEASE:
      record.key_released(gdk_key_event_get_keycode(event));
      break;
    case GDK_BUTTON_PRESS:
    case GDK_TOUCH_BEGIN:
      record.pointer_pressed(now);
      break;
    default:
      break;
  }
  return FALSE;  // the event goes on as if nothing had looked at it
}

void on_active_changed(GtkWindow* window, GParamSpec*, gpointer data) {
  if (!gtk_window_is_active(window)) static_cast<RealInput*>(data)->keys_lost();
}

}  // namespace

void watch_real_input(GtkWindow* window, RealInput& record) {
  GtkEventController* input = gtk_event_controller_legacy_new();
  gtk_event_controller_set_propagation_phase(input, GTK_PHASE_CAPTURE);
  g_signal_connect(input, "event", G_CALLBACK(on_event), &record);
  gtk_widget_add_controller(GTK_WIDGET(window), input);
  g_signal_connect(window, "notify::is-active", G_CALLBACK(on_active_changed), &record);
}
