// A window's real input, noted as it passes.
#include "real_input_watch.hpp"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif

#include <vector>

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
    case GDK_BUTTON_RELEASE:
    case GDK_TOUCH_END:
    case GDK_TOUCH_CANCEL:
      record.pointer_released(now);
      break;
    default:
      break;
  }
  return FALSE;  // the event goes on as if nothing had looked at it
}

// The keys down on the keyboard now, by keycode. The X server repeats a held key's press to whichever
// window has the focus, so a key held as the window gets it arrives as presses with no press of its
// own to tell them by. A Wayland compositor sends no repeats of a key pressed elsewhere: nothing to ask.
std::vector<unsigned> keys_down(GtkWindow* window) {
  std::vector<unsigned> down;
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  if (!GDK_IS_X11_DISPLAY(display)) return down;
  char keys[32];
  XQueryKeymap(gdk_x11_display_get_xdisplay(display), keys);
  for (unsigned code = 0; code < 256; ++code) {
    if (keys[code / 8] & (1 << (code % 8))) down.push_back(code);
  }
#else
  (void)window;
#endif
  return down;
}

void on_active_changed(GtkWindow* window, GParamSpec*, gpointer data) {
  auto& record = *static_cast<RealInput*>(data);
  if (gtk_window_is_active(window)) record.focus_gained(keys_down(window));
  else record.focus_lost(RealInput::Clock::now());
}

}  // namespace

void watch_real_input(GtkWindow* window, RealInput& record) {
  GtkEventController* input = gtk_event_controller_legacy_new();
  gtk_event_controller_set_propagation_phase(input, GTK_PHASE_CAPTURE);
  g_signal_connect(input, "event", G_CALLBACK(on_event), &record);
  gtk_widget_add_controller(GTK_WIDGET(window), input);
  g_signal_connect(window, "notify::is-active", G_CALLBACK(on_active_changed), &record);
}
