// Handing Escape on from a framed document to the page that frames it.
#include "frame_escape.hpp"

#include "page_hook.hpp"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace {

// Runs in the page of the main frame. With the focus in one of its frames the page saw nothing of
// the key, so the frame element gets the key press the page would have seen; otherwise the page
// has had it already, and nothing happens.
constexpr const char* HAND_ON_ESCAPE = R"js((() => {
  const frame = document.activeElement;
  if (!frame || !['IFRAME', 'FRAME', 'OBJECT', 'EMBED'].includes(frame.tagName)) return;
  frame.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', code: 'Escape', bubbles: true, cancelable: true }));
})();)js";

gboolean hand_on_escape(gpointer view) {
  // Only the shell's own page is told anything; a page of another origin keeps its keys to itself.
  // The engine runs this as a user gesture, which lends the page no person's action: the opener
  // decides on the window's own record of real input, where Escape does not count.
  if (!shows_own_page(WEBKIT_WEB_VIEW(view))) return G_SOURCE_REMOVE;
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), HAND_ON_ESCAPE, -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
  return G_SOURCE_REMOVE;
}

gboolean on_key_pressed(GtkEventControllerKey*, guint keyval, guint, GdkModifierType, gpointer view) {
  // Once the web view has passed the key on: the engine must not find its frame gone when the key
  // comes in, since a dialog that closes on Escape takes the frame with it.
  if (keyval == GDK_KEY_Escape) g_idle_add_full(G_PRIORITY_DEFAULT, hand_on_escape, g_object_ref(view), g_object_unref);
  return FALSE;  // the focused document gets the key as always
}

}  // namespace

void attach_frame_escape(GtkWindow* window, WebKitWebView* view) {
  // Seen on its way down to the web view, before the engine hands it to the focused frame.
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  g_signal_connect(keys, "key-pressed", G_CALLBACK(on_key_pressed), view);
  gtk_widget_add_controller(GTK_WIDGET(window), keys);
}
