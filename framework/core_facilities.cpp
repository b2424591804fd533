// The app, window and path facilities.
#include "core_facilities.hpp"

#include "gobject_ptr.hpp"
#include "path_ops.hpp"
#include "shell.hpp"
#include "web_window.hpp"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <span>

namespace {

using Json = nlohmann::json;
using Answer = Result<Json> (*)(const CommandRequest& request, AppHandle app);

// A plain function pointer, so captureless lambdas fit and the tables below can be constexpr.
struct SyncCommand {
  std::string_view key;
  Answer answer;
};

// A facility whose commands answer at once, on the main thread.
class SyncFacility final : public Facility {
 public:
  // Both are views: the name and the table must outlive the facility, as the string literals and
  // static constexpr arrays passed in core_facilities do.
  SyncFacility(std::string_view name, std::span<const SyncCommand> table) : name_(name), table_(table) {}
  std::string_view name() const override { return name_; }
  std::vector<FacilityCommand> commands() override {
    std::vector<FacilityCommand> commands;
    for (const SyncCommand& command : table_) {
      // Each command wraps its function: a result's JSON text resolves the call and an error
      // rejects it with its message, so each call is answered once before the wrapper returns.
      commands.push_back({std::string(command.key), [answer = command.answer](CommandRequest request, AppHandle app) {
                            auto value = answer(request, app);
                            if (value) {
                              request.reply.resolve(value.value().dump());
                            } else {
                              request.reply.reject(value.error().message);
                            }
                          }});
    }
    return commands;
  }

 private:
  std::string_view name_;
  std::span<const SyncCommand> table_;
};

const Json& arguments(const CommandRequest& request) {
  static const Json EMPTY = Json::object();
  const auto* args = std::get_if<Json>(&request.args);
  // Arguments sent as raw bytes, or as JSON that is not an object, read as this shared empty
  // object, so every lookup simply finds nothing.
  return args && args->is_object() ? *args : EMPTY;
}

Result<std::vector<std::string>> text_list(const CommandRequest& request, const char* name) {
  auto it = arguments(request).find(name);
  // A missing name and a non-array value give the same error; an empty array is a valid, empty
  // list.
  if (it == arguments(request).end() || !it->is_array()) {
    return make_error("invalid args for command " + request.name + ": expected the list of texts \"" + name + "\"");
  }
  std::vector<std::string> list;
  for (const auto& item : *it) {
    // The first non-string item stops the walk: ["a", 1] fails on 1 and returns no partial list.
    if (!item.is_string()) return make_error("invalid args for command " + request.name + ": \"" + name + "\" holds a non-text");
    list.push_back(item.get<std::string>());
  }
  return list;
}

// --- app ---

constexpr SyncCommand APP_COMMANDS[] = {
    {"app.name", [](const CommandRequest&, AppHandle app) -> Result<Json> { return Json(app.package_info().name); }},
    {"app.version",
     [](const CommandRequest&, AppHandle app) -> Result<Json> {
       const SemVer& v = app.package_info().version;
       // With 1.2.3, pre-release "beta.1" and build "abc", the text is "1.2.3-beta.1+abc"; each
       // suffix appears only when its part is not empty.
       std::string text = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
       if (!v.pre_release.empty()) text += "-" + v.pre_release;
       if (!v.build_metadata.empty()) text += "+" + v.build_metadata;
       return Json(text);
     }},
    {"app.identifier",
     [](const CommandRequest&, AppHandle app) -> Result<Json> { return Json(app.context().product_settings.identifier); }},
};

// --- window ---

// The window a command is about: "label" when given, else the calling page's own window.
Result<WebWindow*> target_window(const CommandRequest& request, AppHandle app) {
  auto it = arguments(request).find("label");
  // A label that is missing or not a string falls back to the calling window; an unknown label is
  // an error, not a fallback.
  std::string label = it != arguments(request).end() && it->is_string() ? it->get<std::string>() : request.window_label;
  if (WebWindow* window = app.window(label)) return window;
  return make_error("window not found: " + label);
}

// Looks the window up and converts whatever f returns (object, number, bool or string) into the
// JSON answer; a lookup failure is passed on as it is.
template <class F>
Result<Json> with_window(const CommandRequest& request, AppHandle app, F f) {
  auto window = target_window(request, app);
  if (!window) return window.error();
  return Json(f(*window.value()));
}

Json physical_size(GtkWidget* widget) {
  // Multiplies GTK's logical size by the integer scale factor: an 800 by 600 widget at scale 2
  // reports 1600 by 1200.
  int scale = gtk_widget_get_scale_factor(widget);
  return Json{{"width", gtk_widget_get_width(widget) * scale}, {"height", gtk_widget_get_height(widget) * scale}};
}

bool toplevel_state(WebWindow& window, GdkToplevelState flag) {
  // Before the window has a surface there is no state to read, so the answer is false.
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window.gtk_window()));
  return surface && (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & flag) != 0;
}

constexpr SyncCommand WINDOW_COMMANDS[] = {
    {"window.inner_size",
     [](const CommandRequest& r, AppHandle a) {
       // The inner size measures the web view, and the outer size the whole GTK window.
       return with_window(r, a, [](WebWindow& w) { return physical_size(GTK_WIDGET(w.web_view())); });
     }},
    {"window.outer_size",
     [](const CommandRequest& r, AppHandle a) {
       return with_window(r, a, [](WebWindow& w) { return physical_size(GTK_WIDGET(w.gtk_window())); });
     }},
    {"window.scale_factor",
     [](const CommandRequest& r, AppHandle a) {
       return with_window(r, a, [](WebWindow& w) { return gtk_widget_get_scale_factor(GTK_WIDGET(w.gtk_window())); });
     }},
    {"window.title",
     [](const CommandRequest& r, AppHandle a) {
       return with_window(r, a, [](WebWindow& w) {
         const char* title = gtk_window_get_title(w.gtk_window());
         // A window without a title answers the empty text.
         return std::string(title ? title : "");
       });
     }},
    {"window.is_maximized",
     [](const CommandRequest& r, AppHandle a) {
       return with_window(r, a, [](WebWindow& w) { return gtk_window_is_maximized(w.gtk_window()) != FALSE; });
     }},
    {"window.is_minimized",
     [](const CommandRequest& r, AppHandle a) {
       return with_window(r, a, [](WebWindow& w) { return toplevel_state(w, GDK_TOPLEVEL_STATE_MINIMIZED); });
     }},
    {"window.is_fullscreen",
     [](const CommandRequest& r, AppHandle a) {
       return with_window(r, a, [](WebWindow& w) { return gtk_window_is_fullscreen(w.gtk_window()) != FALSE; });
     }},
    {"window.is_focused",
     [](const CommandRequest& r, AppHandle a) {
       return with_window(r, a, [](WebWindow& w) { return gtk_window_is_active(w.gtk_window()) != FALSE; });
     }},
    {"window.is_visible",
     [](const CommandRequest& r, AppHandle a) {
       return with_window(r, a, [](WebWindow& w) { return gtk_widget_get_visible(GTK_WIDGET(w.gtk_window())) != FALSE; });
     }},
    {"window.is_decorated",
     [](const CommandRequest& r, AppHandle a) {
       return with_window(r, a, [](WebWindow& w) { return gtk_window_get_decorated(w.gtk_window()) != FALSE; });
     }},
    {"window.is_resizable",
     [](const CommandRequest& r, AppHandle a) {
       return with_window(r, a, [](WebWindow& w) { return gtk_window_get_resizable(w.gtk_window()) != FALSE; });
     }},
    {"window.is_closable",
     [](const CommandRequest& r, AppHandle a) {
       return with_window(r, a, [](WebWindow& w) { return gtk_window_get_deletable(w.gtk_window()) != FALSE; });
     }},
};

// --- path ---

Result<Json> one_path(const CommandRequest& request, std::string (*op)(std::string_view)) {
  // Shared by the commands that take one "path" text and map it through op; a failing argument's
  // error is returned as it is.
  auto path = string_argument(request, "path");
  if (!path) return path.error();
  return Json(op(path.value()));
}

constexpr SyncCommand PATH_COMMANDS[] = {
    {"path.normalize", [](const CommandRequest& r, AppHandle) { return one_path(r, normalize_path); }},
    {"path.dirname", [](const CommandRequest& r, AppHandle) { return one_path(r, path_dirname); }},
    {"path.extname", [](const CommandRequest& r, AppHandle) { return one_path(r, path_extname); }},
    {"path.basename",
     [](const CommandRequest& r, AppHandle) -> Result<Json> {
       auto path = string_argument(r, "path");
       if (!path) return path.error();
       auto ext = arguments(r).find("ext");
       // A missing or non-text "ext" becomes the empty suffix.
       std::string suffix = ext != arguments(r).end() && ext->is_string() ? ext->get<std::string>() : "";
       return Json(path_basename(path.value(), suffix));
     }},
    {"path.is_absolute",
     [](const CommandRequest& r, AppHandle) -> Result<Json> {
       auto path = string_argument(r, "path");
       if (!path) return path.error();
       // Absolute means starting with '/', checked on the text alone.
       return Json(path.value().starts_with('/'));
     }},
    {"path.join",
     [](const CommandRequest& r, AppHandle) -> Result<Json> {
       auto paths = text_list(r, "paths");
       if (!paths) return paths.error();
       return Json(join_paths(paths.value()));
     }},
    {"path.resolve",
     [](const CommandRequest& r, AppHandle) -> Result<Json> {
       auto paths = text_list(r, "paths");
       if (!paths) return paths.error();
       // Relative paths resolve against the process's current directory at the time of the call.
       std::string cwd = take_gstring(g_get_current_dir());
       return Json(resolve_paths(paths.value(), cwd));
     }},
};

}  // namespace

// The list order is path, window, app; each facility borrows its static command table.
std::vector<std::unique_ptr<Facility>> core_facilities() {
  std::vector<std::unique_ptr<Facility>> facilities;
  facilities.push_back(std::make_unique<SyncFacility>("path", PATH_COMMANDS));
  facilities.push_back(std::make_unique<SyncFacility>("window", WINDOW_COMMANDS));
  facilities.push_back(std::make_unique<SyncFacility>("app", APP_COMMANDS));
  return facilities;
}
