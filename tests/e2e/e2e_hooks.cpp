// The end-to-end build's hooks: forced failures, a recording opener and the page script runner.
#include "e2e_hooks.hpp"

#include "e2e_snapshot.hpp"
#include "e2e_window_hooks.hpp"

#include "gobject_ptr.hpp"
#include "web_window.hpp"

#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace e2e_hooks {

// An unset variable and one set to the empty string read the same: both give "", which is how
// every hook below tells "not asked for".
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// A path that cannot be opened gives an empty string, which page_script, seed_state and
// run_early_script_if_asked each take as "nothing given".
std::string read_file(const std::string& path) {
  std::ifstream file(path);
  std::stringstream body;
  body << file.rdbuf();
  return body.str();
}

// Flushed at once so a process reading the shell's output, such as a shell script polling for
// E2E-DOWNLOAD, sees each line as it is said and not when the buffer fills.
void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

namespace {

// The main window's state as one JSON object for E2E-WINDOW and E2E-AFTER; the bare string "null"
// when no window is labelled "main".
std::string window_facts(AppHandle app) {
  WebWindow* window = app.window("main");
  if (!window) return "null";
  GtkWindow* gtk = window->gtk_window();
  int width = 0, height = 0, min_width = 0, min_height = 0;
  gtk_window_get_default_size(gtk, &width, &height);
  gtk_widget_get_size_request(GTK_WIDGET(window->web_view()), &min_width, &min_height);
  GdkRGBA background{};
  webkit_web_view_get_background_color(window->web_view(), &background);
  // g_list_model_get_item hands back a new reference; the GObjectPtr releases it at the end of
  // each pass, so counting leaks nothing.
  GListModel* toplevels = gtk_window_get_toplevels();
  unsigned visible = 0;
  for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
    GObjectPtr<GtkWidget> toplevel(static_cast<GtkWidget*>(g_list_model_get_item(toplevels, i)));
    if (gtk_widget_get_visible(toplevel.get())) ++visible;
  }
  // "#RRGGBBAA" plus its terminator is ten bytes. Each channel is rounded to the nearest step: 0.5
  // gives 0.5 * 255 + 0.5 = 128.0, printed as 80.
  char color[16];
  std::snprintf(color, sizeof color, "#%02X%02X%02X%02X", static_cast<unsigned>(background.red * 255 + 0.5),
                static_cast<unsigned>(background.green * 255 + 0.5), static_cast<unsigned>(background.blue * 255 + 0.5),
                static_cast<unsigned>(background.alpha * 255 + 0.5));
  nlohmann::json facts = {
      {"label", window->label()},
      {"title", gtk_window_get_title(gtk) ? gtk_window_get_title(gtk) : ""},
      {"maximized", gtk_window_is_maximized(gtk) != FALSE},
      {"default_size", {width, height}},
      {"min_size", {min_width, min_height}},
      {"allocated_size", {gtk_widget_get_width(GTK_WIDGET(gtk)), gtk_widget_get_height(GTK_WIDGET(gtk))}},
      {"view_background", color},
      {"visible_windows", visible},
      {"icon_name", gtk_window_get_default_icon_name() ? gtk_window_get_default_icon_name() : ""},
  };
  return facts.dump();
}

// started keeps the page script to one run: later loads of the collector, such as a reload, are
// ignored.
struct ScriptRun {
  AppHandle app;
  bool started = false;
};

// Any non-empty QUILVO_E2E_STAY keeps the application running after its script or visits, for a
// test that goes on from outside.
void quit_unless_staying(AppHandle app) {
  if (env("QUILVO_E2E_STAY").empty()) g_application_quit(G_APPLICATION(app.gtk_application()));
}

// With no script file, or an empty one, the call still resolves, to null, so E2E-RESULT is printed
// all the same.
std::string page_script() {
  std::string script = read_file(env("QUILVO_E2E_SCRIPT"));
  return script.empty() ? "return null;" : script;
}

// QUILVO_E2E_VISIT: the main view loads each of these URLs in turn. A visit ends when a page of
// another scheme or the collector has loaded, or after MAX_VISIT_LOADS loads (a loop); then the
// page script runs in whatever page shows.
constexpr std::size_t MAX_VISIT_LOADS = 10;

// next indexes the URL to load next, so urls[next - 1] is the one being visited; loads lists the
// URIs committed during that visit; ending shuts out load events once its script has started.
struct Visits {
  AppHandle app;
  std::vector<std::string> urls;
  std::size_t next = 0;
  nlohmann::json loads = nlohmann::json::array();
  bool ending = false;
};

// Declared ahead because on_visit_seen and visit_next call each other: each answered script starts
// the next visit.
void visit_next(WebKitWebView* view, Visits* visits);

void on_visit_seen(GObject* view, GAsyncResult* result, gpointer data) {
  auto* visits = static_cast<Visits*>(data);
  GErrorPtr error;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, error.out());
  // seen starts as the error's text and is replaced when a value came back; parse is told not to
  // throw, so a result that is not JSON becomes a discarded value instead of ending the process.
  nlohmann::json seen = error.message();
  if (value) {
    seen = nlohmann::json::parse(take_gstring(jsc_value_to_json(value, 0)), nullptr, false);
    g_object_unref(value);
  }
  say("E2E-VISIT " + nlohmann::json{{"url", visits->urls[visits->next - 1]}, {"loads", visits->loads}, {"seen", seen}}.dump());
  visit_next(WEBKIT_WEB_VIEW(view), visits);
}

void end_visit(WebKitWebView* view, Visits* visits) {
  visits->ending = true;
  std::string script = page_script();
  webkit_web_view_call_async_javascript_function(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                 on_visit_seen, visits);
}

void on_visit_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* visits = static_cast<Visits*>(data);
  // next == 0 means no visit has started yet, so the collector's own first load is not counted as
  // one.
  if (visits->ending || visits->next == 0) return;
  const char* uri = webkit_web_view_get_uri(view);
  std::string shown = uri ? uri : "";
  if (event == WEBKIT_LOAD_COMMITTED) {
    visits->loads.push_back(shown);
    // Counts commits, not finishes: a page that keeps moving on ends its visit at the tenth
    // commit.
    if (visits->loads.size() >= MAX_VISIT_LOADS) end_visit(view, visits);
  } else if (event == WEBKIT_LOAD_FINISHED &&
             (!g_str_has_prefix(shown.c_str(), "quilvo:") || g_str_has_suffix(shown.c_str(), "/quilvo-accounting/index.html"))) {
    // A quilvo: page other than the collector, for example one the shell passes through on its
    // way, does not end the visit; an https page or the collector does.
    end_visit(view, visits);
  }
}

void visit_next(WebKitWebView* view, Visits* visits) {
  // After the last URL the run ends like a single script run would; with no URLs at all it ends at
  // once.
  if (visits->next == visits->urls.size()) return quit_unless_staying(visits->app);
  visits->loads = nlohmann::json::array();
  visits->ending = false;
  webkit_web_view_load_uri(view, visits->urls[visits->next++].c_str());
}

void start_visits(WebKitWebView* view, AppHandle app) {
  // Lives as long as the process, since the signal handler keeps pointing at it.
  auto* visits = new Visits{app, {}};
  std::istringstream list(env("QUILVO_E2E_VISIT"));
  // QUILVO_E2E_VISIT holds URLs separated by any whitespace.
  for (std::string url; list >> url;) visits->urls.push_back(url);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_visit_load), visits);
  visit_next(view, visits);
}

void on_script_done(GObject* view, GAsyncResult* result, gpointer data) {
  auto* run = static_cast<ScriptRun*>(data);
  GErrorPtr error;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, error.out());
  if (value) {
    say("E2E-RESULT " + take_gstring(jsc_value_to_json(value, 0)));
    g_object_unref(value);
  } else {
    say("E2E-ERROR " + error.message());
  }
  // Taken after the script so a test can compare it with E2E-WINDOW from before.
  say("E2E-AFTER " + window_facts(run->app));
  quit_unless_staying(run->app);
}

// Xvfb runs no window manager, so the window is sized as a window manager would: on the X server.
// GTK then lays out the page at that size, as it does after a user's resize.
void resize_if_asked(AppHandle app) {
  int width = 0, height = 0;
  // "1280x720" gives width 1280 and height 720; anything that does not parse as two numbers leaves
  // the size alone.
  if (std::sscanf(env("QUILVO_E2E_SIZE").c_str(), "%dx%d", &width, &height) != 2) return;
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(app.window("main")->gtk_window()));
  // On a display backend other than X11 no resize is made.
  if (!surface || !GDK_IS_X11_SURFACE(surface)) return;
  Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
  XResizeWindow(display, gdk_x11_surface_get_xid(surface), static_cast<unsigned>(width), static_cast<unsigned>(height));
  XFlush(display);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* run = static_cast<ScriptRun*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  // Only the first finished load of the collector's document starts anything; every other load
  // event is ignored.
  if (event != WEBKIT_LOAD_FINISHED || run->started || !uri || !g_str_has_suffix(uri, "/quilvo-accounting/index.html")) {
    return;
  }
  run->started = true;
  say("E2E-WINDOW " + window_facts(run->app));
  resize_if_asked(run->app);
  // Visit mode takes the place of the single script run; both end through quit_unless_staying.
  if (!env("QUILVO_E2E_VISIT").empty()) return start_visits(view, run->app);
  std::string script = page_script();
  webkit_web_view_call_async_javascript_function(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                 on_script_done, run);
}

void on_download_finished(WebKitDownload* download, gpointer) {
  const char* destination = webkit_download_get_destination(download);
  say(std::string("E2E-DOWNLOAD ") + (destination ? destination : ""));
}

// Each download gets its own finished handler, so each completed download is reported once with
// where it was saved.
void on_download_started(WebKitNetworkSession*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), nullptr);
}

// window.webkit.messageHandlers.e2eSay.postMessage(text): for what a page has to tell as it goes.
void on_say(WebKitUserContentManager*, JSCValue* value, gpointer) {
  say("E2E-SAY " + take_gstring(jsc_value_to_string(value)));
}

// window.webkit.messageHandlers.e2ePress.postMessage(''): a person's click in the window, for tests
// whose question is what such a click leads to rather than where it comes from.
void on_press(WebKitUserContentManager*, JSCValue*, gpointer window) {
  // Press and release at the same instant, as a click counted by the window's real-input tracking.
  RealInput& input = static_cast<WebWindow*>(window)->real_input();
  const auto now = RealInput::Clock::now();
  input.pointer_pressed(now);
  input.pointer_released(now);
}

void serve_say_and_press(WebWindow* window) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(window->web_view());
  webkit_user_content_manager_register_script_message_handler(manager, "e2eSay", nullptr);
  g_signal_connect(manager, "script-message-received::e2eSay", G_CALLBACK(on_say), nullptr);
  webkit_user_content_manager_register_script_message_handler(manager, "e2ePress", nullptr);
  g_signal_connect(manager, "script-message-received::e2ePress", G_CALLBACK(on_press), window);
}

// A later start of the application lands here before that process ends.
void on_activate(GtkApplication*, gpointer) { say("E2E-ACTIVATE"); }

// _Exit leaves at once, without destructors or exit handlers, and exit code 3 sets a timed-out run
// apart from a failed one.
gboolean on_timeout(gpointer) {
  say("E2E-TIMEOUT");
  std::_Exit(3);
}

// The collector finds the given state record stored under its key, as if an earlier run had saved it.
void seed_state(WebKitWebView* view) {
  const std::string state = env("QUILVO_E2E_STATE").empty() ? "" : read_file(env("QUILVO_E2E_STATE"));
  if (state.empty()) return;
  // Dumping the text as a JSON string yields a quoted, escaped literal, so the record's own quotes
  // and newlines cannot break the script.
  const std::string text = "localStorage.setItem('quilvo-accounting', " + nlohmann::json(state).dump() + ");";
  WebKitUserScript* script = webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
  webkit_user_script_unref(script);
}

// QUILVO_E2E_STORE=indexeddb: the collector finds the shell's store key already taken, so it keeps
// the receipts' bytes in IndexedDB as a plain browser does (the store benchmark's baseline).
void hide_store_if_asked(WebKitWebView* view) {
  if (env("QUILVO_E2E_STORE") != "indexeddb") return;
  // Running at document start, before the page's script, it calls take() first, so the page's own
  // call gets null; optional chaining makes it a no-op where no store script was installed.
  WebKitUserScript* script = webkit_user_script_new("window.quilvoStore?.take?.();", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
  webkit_user_script_unref(script);
}

// QUILVO_E2E_EARLY_SCRIPT: a script of the test's that runs before the page's own.
void run_early_script_if_asked(WebKitWebView* view) {
  const std::string early = env("QUILVO_E2E_EARLY_SCRIPT").empty() ? "" : read_file(env("QUILVO_E2E_EARLY_SCRIPT"));
  if (early.empty()) return;
  WebKitUserScript* script = webkit_user_script_new(early.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
  webkit_user_script_unref(script);
}

}  // namespace

void before_start() {
  if (env("QUILVO_E2E_FAIL") != "allocation") return;
  // volatile keeps the 2^62-byte request from being folded away; operator new then throws
  // std::bad_alloc, so the line after it is reached only if the allocation succeeded.
  volatile std::size_t huge = std::size_t{1} << 62;
  void* memory = ::operator new(huge);
  say("allocated " + std::to_string(reinterpret_cast<std::uintptr_t>(memory)));
}

std::size_t context_stack_size(std::size_t normal) {
  // A stack no system can reserve makes the thread's creation fail for real.
  return env("QUILVO_E2E_FAIL") == "context-thread" ? std::size_t{1} << 60 : normal;
}

// Opens nothing: each URI is printed as E2E-OPEN and reported as opened at once.
std::unique_ptr<Facility> opener() {
  return std::make_unique<OpenerFacility>([](std::string uri, std::function<void(Result<>)> done) {
    say("E2E-OPEN " + uri);
    done({});
  });
}

SetupStep setup(SetupStep normal) {
  return [normal = std::move(normal)](AppHandle app) -> Result<> {
    // The forced failure comes before the normal step, so nothing of the real setup runs.
    if (env("QUILVO_E2E_FAIL") == "setup") return make_error("forced failure of the setup step");
    auto result = normal(app);
    if (!result) return result;
    // Hooks are added only after the normal step succeeded, as they need its main window and
    // network session.
    g_signal_connect(app.network_session(), "download-started", G_CALLBACK(on_download_started), nullptr);
    WebWindow* window = app.window("main");
    seed_state(window->web_view());
    hide_store_if_asked(window->web_view());
    run_early_script_if_asked(window->web_view());
    g_signal_connect(window->web_view(), "load-changed", G_CALLBACK(on_load_changed), new ScriptRun{app});
    e2e_snapshot::serve(window->web_view());
    serve_say_and_press(window);
    watch_window(app);
    std::string limit = env("QUILVO_E2E_TIMEOUT");
    // Sixty seconds unless QUILVO_E2E_TIMEOUT gives another number of seconds; std::stoi throws on
    // text that is not a number.
    g_timeout_add_seconds(limit.empty() ? 60 : std::stoi(limit), on_timeout, nullptr);
    // Connected once the first activation is under way, so only later ones are reported.
    g_idle_add_once([](gpointer data) {
      // Runs from the idle handler, after this setup step has returned.
      g_signal_connect(data, "activate", G_CALLBACK(on_activate), nullptr);
    }, app.gtk_application());
    return result;
  };
}

}  // namespace e2e_hooks
