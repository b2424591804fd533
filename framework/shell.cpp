// The shell: its state, the builder and the GTK application's event loop.
#include "shell.hpp"

#include "channel_key.hpp"
#include "command_router.hpp"
#include "content_scheme.hpp"
#include "core_facilities.hpp"
#include "data_folder.hpp"
#include "downloads.hpp"
#include "fatal.hpp"
#include "gobject_ptr.hpp"
#include "web_window.hpp"
#include "icon_folder.hpp"
#include "instance_lock.hpp"
#include "orderly_close.hpp"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>

struct ShellState {
  AppContext context;
  std::vector<std::unique_ptr<Facility>> facilities;
  std::vector<CommandHandler> command_handlers;
  SetupStep setup;
  std::vector<DataFolderStep> data_folder_steps;
  ContentRoutes content_routes;
  std::vector<OwnPageScript> own_page_scripts;
  std::vector<PageLoadListener> page_load_listeners;
  std::string channel_key;
  std::unique_ptr<CommandRouter> router;
  UrlOpener* opener = nullptr;
  GObjectPtr<GtkApplication> application;
  GObjectPtr<WebKitWebContext> web_context;
  GObjectPtr<WebKitNetworkSession> network_session;
  std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> windows;
  bool set_up = false;
  std::string data_folder;
  std::optional<InstanceLock> instance_lock;
  bool already_running = false;
};

// --- AppHandle --------------------------------------------------------------------------------

const AppContext& AppHandle::context() const { return state_->context; }
const PackageMetadata& AppHandle::package_info() const { return state_->context.package; }

UrlOpener& AppHandle::url_opener() const {
  if (!state_->opener) fatal("the system opener facility is not registered");
  return *state_->opener;
}

WebWindow* AppHandle::window(std::string_view label) const {
  auto it = state_->windows.find(label);
  return it == state_->windows.end() ? nullptr : it->second.get();
}

GtkApplication* AppHandle::gtk_application() const { return state_->application.get(); }
WebKitWebContext* AppHandle::web_context() const { return state_->web_context.get(); }
WebKitNetworkSession* AppHandle::network_session() const { return state_->network_session.get(); }
const CommandRouter& AppHandle::router() const { return *state_->router; }
std::string_view AppHandle::channel_key() const { return state_->channel_key; }

std::vector<std::string_view> AppHandle::facility_page_scripts() const {
  std::vector<std::string_view> scripts;
  for (const auto& facility : state_->facilities) {
    if (!facility->page_script().empty()) scripts.push_back(facility->page_script());
  }
  return scripts;
}

std::vector<std::string> AppHandle::own_page_scripts() const {
  std::vector<std::string> scripts;
  for (const auto& script : state_->own_page_scripts) {
    if (std::string text = script(); !text.empty()) scripts.push_back(std::move(text));
  }
  return scripts;
}

void AppHandle::page_loaded(WebWindow& window) const {
  for (const auto& listener : state_->page_load_listeners) listener(window);
}

void AppHandle::add_window(std::unique_ptr<WebWindow> window) const {
  std::string label = window->label();
  state_->windows.emplace(std::move(label), std::move(window));
}

// --- Shell ------------------------------------------------------------------------------------

namespace {

// Only one process at a time keeps its storage in a data folder. The session bus already forwards a
// second start on the same bus to the first; this holds across buses, and without one.
bool take_data_folder(ShellState& state) {
  auto lock = InstanceLock::take(state.data_folder);
  if (!lock) fatal(lock.error().message);
  if (!lock.value()) {
    std::string message = state.context.package.name + " läuft bereits mit dem Datenordner " + state.data_folder + ".\n";
    std::fputs(message.c_str(), stderr);
    state.already_running = true;
    return false;
  }
  state.instance_lock = std::move(lock.value());
  return true;
}

// The first activation runs the setup step; a later one (a second start of the application, which
// GTK forwards here before that process ends) brings the existing windows to the front.
void on_activate(GtkApplication*, gpointer data) {
  auto* state = static_cast<ShellState*>(data);
  if (state->set_up) {
    for (auto& [label, window] : state->windows) gtk_window_present(window->gtk_window());
    return;
  }
  state->set_up = true;
  if (!take_data_folder(*state)) return;  // no window: the event loop ends by itself
  for (const auto& step : state->data_folder_steps) {
    if (auto done = step(state->data_folder); !done) fatal(done.error().message);
  }
  state->context.asset_table->setup();
  attach_quit_requests(state->application.get());
  auto result = state->setup(AppHandle(state));
  if (!result) fatal("Failed to setup app: error encountered during setup hook: " + result.error().message);
}

std::string shell_error(std::string_view kind, std::string_view details) {
  return "ShellError { kind: " + std::string(kind) + ", details: " + nlohmann::json(details).dump() + " }";
}

}  // namespace

Shell::Shell(std::unique_ptr<ShellState> state) : state_(std::move(state)) {}
Shell::Shell(Shell&&) noexcept = default;
Shell& Shell::operator=(Shell&&) noexcept = default;
Shell::~Shell() = default;

AppHandle Shell::handle() const { return AppHandle(state_.get()); }

int Shell::run() {
  g_signal_connect(state_->application.get(), "activate", G_CALLBACK(on_activate), state_.get());
  // The process's arguments stay out of it: the application takes no options and opens no files.
  int status = g_application_run(G_APPLICATION(state_->application.get()), 0, nullptr);
  return state_->already_running ? EXIT_FAILURE : status;
}

// --- ShellBuilder -----------------------------------------------------------------------------

ShellBuilder::ShellBuilder() : state_(std::make_unique<ShellState>()) {
  state_->channel_key = make_channel_key();
  for (auto& facility : core_facilities()) state_->facilities.push_back(std::move(facility));
}

ShellBuilder::ShellBuilder(ShellBuilder&&) noexcept = default;
ShellBuilder::~ShellBuilder() = default;

ShellBuilder& ShellBuilder::facility(std::unique_ptr<Facility> facility) {
  state_->facilities.push_back(std::move(facility));
  return *this;
}

ShellBuilder& ShellBuilder::command_handler(CommandHandler handler) {
  state_->command_handlers.push_back(std::move(handler));
  return *this;
}

ShellBuilder& ShellBuilder::on_data_folder(DataFolderStep step) {
  state_->data_folder_steps.push_back(std::move(step));
  return *this;
}

ShellBuilder& ShellBuilder::content_path(std::string path, ContentPathHandler handler) {
  state_->content_routes.paths.push_back({std::move(path), std::move(handler)});
  return *this;
}

ShellBuilder& ShellBuilder::own_page_script(OwnPageScript script) {
  state_->own_page_scripts.push_back(std::move(script));
  return *this;
}

ShellBuilder& ShellBuilder::on_page_load(PageLoadListener listener) {
  state_->page_load_listeners.push_back(std::move(listener));
  return *this;
}

ShellBuilder& ShellBuilder::setup(SetupStep step) {
  state_->setup = std::move(step);
  return *this;
}

Result<Shell> ShellBuilder::build(AppContext context) {
  if (!state_->setup) return make_error(shell_error("Setup", "no setup step was set"));
  // The window class on X11 and the program name GTK reports: the identifier, which the desktop
  // entry names as its window class, so a dock groups the window with its launcher.
  g_set_prgname(context.product_settings.identifier.c_str());
  if (!gtk_init_check()) return make_error(shell_error("Display", "cannot open the display"));

  ShellState& state = *state_;
  state.context = std::move(context);
  const std::string& identifier = state.context.product_settings.identifier;
  if (!g_application_id_is_valid(identifier.c_str())) {
    return make_error(shell_error("Identifier", "invalid application identifier " + identifier));
  }
  state.application.reset(gtk_application_new(identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS));

  // Before any of the web view's processes exist, which inherit the mask: the stored receipts are
  // the user's alone. Downloads still get the modes the user's own mask gives.
  const mode_t user_mask = make_new_files_private();
  state.data_folder = std::string(g_get_user_data_dir()) + "/" + identifier;
  if (auto folder = prepare_data_folder(state.data_folder); !folder) {
    return make_error(shell_error("DataFolder", folder.error().message));
  }

  // The same origin and the same folders on every run keep the collector's stored receipts.
  state.web_context.reset(webkit_web_context_new());
  state.content_routes.table = state.context.asset_table.get();
  register_content_scheme(state.web_context.get(), state.content_routes);
  std::string cache_dir = std::string(g_get_user_cache_dir()) + "/" + identifier;
  state.network_session.reset(webkit_network_session_new(state.data_folder.c_str(), cache_dir.c_str()));
  attach_downloads(state.network_session.get(), 0666 & ~user_mask);

  AppHandle handle(&state);
  state.router = std::make_unique<CommandRouter>(
      state.channel_key, state.context.permission_grants,
      [handlers = state.command_handlers](CommandRequest& request) {
        return std::any_of(handlers.begin(), handlers.end(), [&](const CommandHandler& take) { return take(request); });
      },
      [handle](std::string_view label) {
        WebWindow* window = handle.window(label);
        return window && window->take_person_action();
      });
  for (auto& facility : state.facilities) {
    for (auto& command : facility->commands()) {
      state.router->add_command(command.key, [run = std::move(command.run), handle](CommandRequest request) {
        run(std::move(request), handle);
      });
    }
    if (!state.opener) state.opener = dynamic_cast<UrlOpener*>(facility.get());
  }
  for (auto& facility : state.facilities) {
    if (auto ready = facility->initialize(handle); !ready) {
      return make_error(shell_error("Facility", std::string(facility->name()) + ": " + ready.error().message));
    }
  }

  // Without it the windows show the theme's generic icon; that is no reason not to start.
  if (state.context.window_icon) {
    (void)install_window_icon(*state.context.window_icon, identifier, cache_dir + "/icons");
  }
  return Shell(std::move(state_));
}
