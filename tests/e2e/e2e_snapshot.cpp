// The end-to-end build's snapshots of what the web view shows, taken at the page script's request.
#include "e2e_snapshot.hpp"

#include "gobject_ptr.hpp"

#include <gtk/gtk.h>
#include <jsc/jsc.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

namespace e2e_snapshot {
namespace {

using ReplyPtr = GObjectPtr<WebKitScriptMessageReply, webkit_script_message_reply_ref, webkit_script_message_reply_unref>;

// Everything the snapshot's callback needs after on_message has returned. The reply is held by
// reference so the page's promise can still be settled later. The script context is used to build
// the resolved value. The path is where the PNG is written. It is allocated in on_message and
// owned and freed by on_snapshot.
struct Pending {
  ReplyPtr reply;
  GObjectPtr<JSCContext> context;
  std::string path;
};

// A name of letters, digits, "-" and "_" only, so a snapshot never lands outside its folder.
bool plain_name(const std::string& name) {
  // An empty name is refused. A name like "../x" fails because "." and "/" are outside the allowed
  // set, so the path built in on_message always stays directly inside the folder.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return g_ascii_isalnum(c) || c == '-' || c == '_';
  });
}

void on_snapshot(GObject* view, GAsyncResult* result, gpointer data) {
  // Takes ownership of the Pending passed as user data, so it is freed on each of the three
  // branches below.
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  GErrorPtr error;
  GObjectPtr<GdkTexture> texture(webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, error.out()));
  // A failed snapshot rejects the page's promise with the error's own message.
  if (!texture) {
    webkit_script_message_reply_return_error_message(pending->reply.get(), error.message().c_str());
  } else if (!gdk_texture_save_to_png(texture.get(), pending->path.c_str())) {
    webkit_script_message_reply_return_error_message(pending->reply.get(), ("cannot write " + pending->path).c_str());
  } else {
    // The string is made in the page's own context, so the awaited promise resolves to the written
    // file's path.
    GObjectPtr<JSCValue> path(jsc_value_new_string(pending->context.get(), pending->path.c_str()));
    webkit_script_message_reply_return_value(pending->reply.get(), path.get());
  }
}

// The folder variable is read again for every message, not once at start-up.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer view) {
  const char* dir = std::getenv("QUILVO_E2E_SNAPSHOTS");
  std::string name = take_gstring(jsc_value_to_string(value));
  if (!dir || !*dir || !plain_name(name)) {
    webkit_script_message_reply_return_error_message(reply, "no snapshot folder, or not a plain name");
    // Returning TRUE tells WebKit this handler has settled the reply or will settle it, here with
    // an error.
    return TRUE;
  }
  // New references to the reply and context are taken because both must outlive this handler until
  // on_snapshot runs.
  auto* pending = new Pending{ReplyPtr::ref(reply), GObjectPtr<JSCContext>::ref(jsc_value_get_context(value)),
                              std::string(dir) + "/" + name + ".png"};
  // Only the visible area is captured, with no extra options.
  webkit_web_view_get_snapshot(WEBKIT_WEB_VIEW(view), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                               nullptr, on_snapshot, pending);
  return TRUE;
}

}  // namespace

void serve(WebKitWebView* view) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "e2eSnapshot", nullptr);
  g_signal_connect(manager, "script-message-with-reply-received::e2eSnapshot", G_CALLBACK(on_message), view);
}

}  // namespace e2e_snapshot
