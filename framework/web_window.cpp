// Building a window with its web view, and the web view's side of the command channel.
#include "web_window.hpp"

#include "asset_serving.hpp"
#include "bridge_scripts.hpp"
#include "command_router.hpp"
#include "engine_features.hpp"
#include "orderly_close.hpp"
#include "real_input_watch.hpp"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

using ReplyPtr = GObjectPtr<WebKitScriptMessageReply, webkit_script_message_reply_ref, webkit_script_message_reply_unref>;
using BytesPtr = GObjectPtr<GBytes, g_bytes_ref, g_bytes_unref>;

// The web view's end of one pending call. Whatever happens to the CommandReply, the page hears
// back exactly once: dropping it unanswered answers with an error.
class PendingReply {
 public:
  PendingReply(ReplyPtr reply, GObjectPtr<JSCContext> context)
      : reply_(std::move(reply)), context_(std::move(context)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    if (reply_) send(false, nlohmann::json("the command ended without an answer").dump());
  }

  // From any thread: hands the answer to the main thread, which alone may touch the web view.
  void send(bool ok, std::string json) {
    auto* answer = new Answer{std::move(reply_), std::move(context_), ok, std::move(json)};
    g_main_context_invoke(nullptr, deliver, answer);
  }

 private:
  struct Answer {
    ReplyPtr reply;
    GObjectPtr<JSCContext> context;
    bool ok;
    std::string json;
  };

  static void delete_text(gpointer text) { delete static_cast<std::string*>(text); }

  static gboolean deliver(gpointer data) {
    std::unique_ptr<Answer> answer(static_cast<Answer*>(data));
    if (answer->ok) {
      // The value goes over as its JSON text, which only the page parses. A string made from
      // bytes is read as UTF-8 in one pass (from a C string it takes about five times as long),
      // and our text goes (once the engine holds its own copy) before the engine sends the string.
      JSCContext* context = answer->context.get();
      auto* text = new std::string(std::move(answer->json));
      BytesPtr bytes(g_bytes_new_with_free_func(text->data(), text->size(), delete_text, text));
      GObjectPtr<JSCValue> value(jsc_value_new_string_from_bytes(context, bytes.get()));
      bytes.reset();
      webkit_script_message_reply_return_value(answer->reply.get(), value.get());
    } else {
      auto text = nlohmann::json::parse(answer->json, nullptr, false);
      std::string message = text.is_string() ? text.get<std::string>() : answer->json;
      webkit_script_message_reply_return_error_message(answer->reply.get(), message.c_str());
    }
    return G_SOURCE_REMOVE;
  }

  ReplyPtr reply_;
  GObjectPtr<JSCContext> context_;
};

struct ChannelEndpoint {
  AppHandle app;
  std::string window_label;
};

gboolean on_channel_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer data) {
  const auto* endpoint = static_cast<const ChannelEndpoint*>(data);
  auto pending = std::make_shared<PendingReply>(ReplyPtr::ref(reply),
                                                GObjectPtr<JSCContext>::ref(jsc_value_get_context(value)));
  CommandReply command_reply([pending](bool ok, std::string json) { pending->send(ok, std::move(json)); });
  std::string text = take_gstring(jsc_value_to_json(value, 0));
  auto message = nlohmann::json::parse(text, nullptr, false);
  endpoint->app.router().route(message, endpoint->window_label, std::move(command_reply));
  return TRUE;
}

NavigationRequest navigation_request(WebKitNavigationAction* action, WebWindow* window) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  return {uri ? uri : "", webkit_navigation_action_is_user_gesture(action) != FALSE,
          [window] { return window->take_person_action(); }};
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  auto* window = static_cast<WebWindow*>(data);
  if (window->allows_navigation(navigation_request(action, window))) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// window.open and target="_blank" end here. The shell has one window per label and opens no
// other: the navigation handler still decides (an external address that the user opened goes to
// the system opener), and nothing is created either way.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* window = static_cast<WebWindow*>(data);
  window->allows_navigation(navigation_request(action, window));
  return nullptr;
}

void add_script(WebKitUserContentManager* manager, std::string_view source, WebKitUserContentInjectedFrames frames,
                const char* world = nullptr, const char* const* allow_list = nullptr) {
  std::string text(source);
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(text.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                               allow_list, nullptr)
            : webkit_user_script_new(text.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

std::string css_color(Rgba c) {
  char text[48];
  std::snprintf(text, sizeof text, "rgba(%u,%u,%u,%.4f)", c.red, c.green, c.blue, c.alpha / 255.0);
  return text;
}

void free_endpoint(gpointer data, GClosure*) { delete static_cast<ChannelEndpoint*>(data); }

// A page that loads anew in the view is told to the application's listeners.
struct LoadWatch {
  AppHandle app;
  WebWindow* window;
};

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  const auto* watch = static_cast<const LoadWatch*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) watch->app.page_loaded(*watch->window);
}

void free_load_watch(gpointer data, GClosure*) { delete static_cast<LoadWatch*>(data); }

}  // namespace

bool is_valid_window_label(std::string_view label) {
  if (label.empty()) return false;
  for (char c : label) {
    bool ok = g_ascii_isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

WebWindow::WebWindow(std::string label, GtkWindow* window, WebKitWebView* view, NavigationHandler navigation)
    : label_(std::move(label)),
      window_(GObjectPtr<GtkWindow>::ref(window)),
      view_(GObjectPtr<WebKitWebView>::ref(view)),
      navigation_(std::move(navigation)) {}

WebWindow::~WebWindow() = default;

WindowBuilder::WindowBuilder(AppHandle app, std::string label, std::string page)
    : app_(app), label_(std::move(label)), page_(std::move(page)) {}

WindowBuilder& WindowBuilder::title(std::string title) { title_ = std::move(title); return *this; }
WindowBuilder& WindowBuilder::maximized(bool maximized) { maximized_ = maximized; return *this; }
WindowBuilder& WindowBuilder::inner_size(LogicalSize size) { inner_size_ = size; return *this; }
WindowBuilder& WindowBuilder::min_inner_size(LogicalSize size) { min_inner_size_ = size; return *this; }
WindowBuilder& WindowBuilder::background_color(Rgba color) { background_ = color; return *this; }
WindowBuilder& WindowBuilder::initialization_script(std::string script) {
  initialization_scripts_.push_back(std::move(script));
  return *this;
}
WindowBuilder& WindowBuilder::on_navigation(NavigationHandler handler) { navigation_ = std::move(handler); return *this; }

Result<WebWindow*> WindowBuilder::build() {
  if (!is_valid_window_label(label_)) return make_error("window label `" + label_ + "` is invalid");
  if (app_.window(label_)) return make_error("a window with label `" + label_ + "` already exists");

  // The channel first, then the facilities' scripts, then the window's own: each top-frame script
  // may rely on the ones before it.
  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  // The channel key is for the shell's own pages: a page from elsewhere in the main frame never sees it.
  const std::string own_pages = std::string(SHELL_ORIGIN) + "/*";
  const char* const own_pages_only[] = {own_pages.c_str(), nullptr};
  add_script(content.get(), page_bridge_script(app_.channel_key()), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, nullptr,
             own_pages_only);
  for (const std::string& script : app_.own_page_scripts()) {
    add_script(content.get(), script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, nullptr, own_pages_only);
  }
  for (std::string_view script : app_.facility_page_scripts()) {
    add_script(content.get(), script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);
  }
  for (const std::string& script : initialization_scripts_) {
    add_script(content.get(), script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);
  }
  std::string world(CHANNEL_WORLD);
  add_script(content.get(), isolated_bridge_script(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, world.c_str());
  std::string handler(CHANNEL_HANDLER);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), handler.c_str(),
                                                                              world.c_str())) {
    return make_error("cannot register the command channel of window `" + label_ + "`");
  }
  g_signal_connect_data(content.get(), ("script-message-with-reply-received::" + handler).c_str(),
                        G_CALLBACK(on_channel_message), new ChannelEndpoint{app_, label_}, free_endpoint,
                        GConnectFlags{});

  GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  enable_engine_features(settings.get());
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app_.web_context(), "network-session",
                                            app_.network_session(), "user-content-manager", content.get(), "settings",
                                            settings.get(), nullptr));
  GtkWidget* window = gtk_application_window_new(app_.gtk_application());
  gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));

  if (!title_.empty()) gtk_window_set_title(GTK_WINDOW(window), title_.c_str());
  if (inner_size_) gtk_window_set_default_size(GTK_WINDOW(window), inner_size_->width, inner_size_->height);
  // GTK windows have no minimum of their own; the content's size request is the minimum inner size.
  if (min_inner_size_) gtk_widget_set_size_request(GTK_WIDGET(view), min_inner_size_->width, min_inner_size_->height);
  if (background_) {
    GdkRGBA color{background_->red / 255.0f, background_->green / 255.0f, background_->blue / 255.0f,
                  background_->alpha / 255.0f};
    webkit_web_view_set_background_color(view, &color);
    std::string css_class = "shell-window-" + label_;
    for (char& c : css_class) {
      if (!g_ascii_isalnum(c) && c != '-') c = '-';
    }
    GObjectPtr<GtkCssProvider> css(gtk_css_provider_new());
    std::string rule = "window." + css_class + " { background-color: " + css_color(*background_) + "; }";
    gtk_css_provider_load_from_data(css.get(), rule.c_str(), static_cast<gssize>(rule.size()));
    gtk_style_context_add_provider_for_display(gtk_widget_get_display(window), GTK_STYLE_PROVIDER(css.get()),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_widget_add_css_class(window, css_class.c_str());
  }
  if (maximized_) gtk_window_maximize(GTK_WINDOW(window));

  auto owned = std::make_unique<WebWindow>(label_, GTK_WINDOW(window), view, std::move(navigation_));
  WebWindow* registered = owned.get();
  watch_real_input(GTK_WINDOW(window), registered->real_input());
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), registered);
  g_signal_connect(view, "create", G_CALLBACK(on_create), registered);
  g_signal_connect_data(view, "load-changed", G_CALLBACK(on_load_changed), new LoadWatch{app_, registered},
                        free_load_watch, GConnectFlags{});
  attach_orderly_close(GTK_WINDOW(window), view);
  app_.add_window(std::move(owned));

  std::string uri = std::string(SHELL_ORIGIN) + "/" + page_;
  webkit_web_view_load_uri(view, uri.c_str());
  gtk_window_present(GTK_WINDOW(window));
  return registered;
}
