// The system opener facility.
#include "opener.hpp"

#include "data_folder.hpp"
#include "gobject_ptr.hpp"
#include "shell.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <sys/stat.h>

#include <memory>

namespace {

// Sends a primary click on a link meant for a new window (target "_blank", or Ctrl or Shift held)
// to an http, https, mailto or tel URL to the open-URL command, unless an earlier handler has
// already cancelled the click. It listens last (bubbling, on the window), so it sees their verdict.
constexpr std::string_view PAGE_SCRIPT = R"js((() => {
  'use strict';
  const SCHEMES = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.target instanceof Element ? event.target.closest('a[href]') : null;
    if (!link || (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey)) return;
    let url;
    try { url = new URL(link.href); } catch { return; }
    if (!SCHEMES.includes(url.protocol)) return;
    event.preventDefault();
    try { window.quilvo.invoke('opener.open_url', { url: url.href }).catch(() => {}); } catch {}
  });
})();
)js";

// In the started program, between fork and exec.
void with_user_file_mask(gpointer mask) { ::umask(static_cast<mode_t>(GPOINTER_TO_UINT(mask))); }

struct LaunchCall {
  std::string uri;
  std::function<void(Result<>)> done;
};

void on_launched(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<LaunchCall> call(static_cast<LaunchCall*>(data));
  GErrorPtr error;
  if (g_app_info_launch_default_for_uri_finish(result, error.out())) {
    call->done({});
  } else {
    call->done(make_error(error.message()));
  }
}

// A program of a desktop entry is started here, with the user's own file modes rather than the
// shell's private ones; any other handler the usual way.
void on_handler_found(GObject* file, GAsyncResult* result, gpointer data) {
  std::unique_ptr<LaunchCall> call(static_cast<LaunchCall*>(data));
  GObjectPtr<GAppInfo> handler(g_file_query_default_handler_finish(G_FILE(file), result, nullptr));
  if (handler && G_IS_DESKTOP_APP_INFO(handler.get())) {
    GList uris{call->uri.data(), nullptr, nullptr};
    GErrorPtr error;
    const bool started = g_desktop_app_info_launch_uris_as_manager(
        G_DESKTOP_APP_INFO(handler.get()), &uris, nullptr, G_SPAWN_SEARCH_PATH, with_user_file_mask,
        GUINT_TO_POINTER(user_file_mask()), nullptr, nullptr, error.out());
    return call->done(started ? Result<>{} : make_error(error.message()));
  }
  LaunchCall* pending = call.release();
  g_app_info_launch_default_for_uri_async(pending->uri.c_str(), nullptr, nullptr, on_launched, pending);
}

// The reply to a launch: null, or the failure with what was to be opened.
std::function<void(Result<>)> answer_launch(std::shared_ptr<CommandRequest> request, std::string what) {
  return [request = std::move(request), what = std::move(what)](Result<> outcome) {
    if (outcome) {
      request->reply.resolve("null");
    } else {
      request->reply.reject("Failed to open " + what + ": " + outcome.error().message);
    }
  };
}

struct RevealCall {
  std::shared_ptr<CommandRequest> request;
  std::string folder_uri;
  OpenerFacility::Launcher launcher;
};

void on_items_shown(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<RevealCall> call(static_cast<RevealCall*>(data));
  GErrorPtr error;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, error.out());
  if (reply) {
    g_variant_unref(reply);
    call->request->reply.resolve("null");
    return;
  }
  // No file manager on the bus: open the folder instead.
  call->launcher(call->folder_uri, answer_launch(call->request, call->folder_uri));
}

}  // namespace

void launch_default_for_uri(std::string uri, std::function<void(Result<>)> done) {
  GObjectPtr<GFile> file(g_file_new_for_uri(uri.c_str()));
  // The handler of a file is known from its content type, which may mean reading it: not on the
  // window's thread.
  g_file_query_default_handler_async(file.get(), G_PRIORITY_DEFAULT, nullptr, on_handler_found,
                                     new LaunchCall{std::move(uri), std::move(done)});
}

OpenerFacility::OpenerFacility() : OpenerFacility(launch_default_for_uri) {}

OpenerFacility::OpenerFacility(Launcher launcher) : launcher_(std::move(launcher)) {}

std::vector<FacilityCommand> OpenerFacility::commands() {
  std::vector<FacilityCommand> commands = {
      {"opener.open_url", [this](CommandRequest request, AppHandle app) { open_url_command(std::move(request), app); }},
      {"opener.open_path", [this](CommandRequest request, AppHandle) { open_path_command(std::move(request)); }},
      {"opener.reveal_item_in_dir",
       [this](CommandRequest request, AppHandle) { reveal_item_command(std::move(request)); }},
  };
  // A page starts a program on the user's desktop only on the user's own click or key press, and
  // one program per press, as a browser opens a pop-up: a script on its own (a timer, a forged
  // click) opens nothing. The page's word on it is lent to any script the shell runs in the page,
  // so the window's own record of real input decides; the page's word only refuses more.
  for (FacilityCommand& command : commands) {
    command.run = [run = std::move(command.run)](CommandRequest request, AppHandle app) {
      if (!request.user_activation || !request.take_person_action || !request.take_person_action()) {
        return request.reply.reject("Command " + request.name + " needs the user's click or key press just before it");
      }
      run(std::move(request), app);
    };
  }
  return commands;
}

std::string_view OpenerFacility::page_script() const { return PAGE_SCRIPT; }

void OpenerFacility::open_url(std::string url) {
  launcher_(std::move(url), [](Result<>) {});
}

void OpenerFacility::open_url_command(CommandRequest request, AppHandle app) {
  auto url = string_argument(request, "url");
  if (!url) return request.reply.reject(url.error().message);
  const auto& args = std::get<nlohmann::json>(request.args);
  // The scope's entries name no program, so they match only a request that names none either.
  if (auto with = args.find("with"); with != args.end() && !with->is_null()) {
    return request.reply.reject("Not allowed to open url " + url.value() + " with " + with->dump());
  }
  if (auto allowed = app.context().permission_grants.check_open_url(url.value()); !allowed) {
    return request.reply.reject(allowed.error().message);
  }
  auto shared = std::make_shared<CommandRequest>(std::move(request));
  launcher_(url.value(), answer_launch(shared, url.value()));
}

void OpenerFacility::open_path_command(CommandRequest request) {
  auto path = string_argument(request, "path");
  if (!path) return request.reply.reject(path.error().message);
  GObjectPtr<GFile> file(g_file_new_for_path(path.value().c_str()));
  std::string uri = take_gstring(g_file_get_uri(file.get()));
  auto shared = std::make_shared<CommandRequest>(std::move(request));
  launcher_(uri, answer_launch(shared, path.value()));
}

void OpenerFacility::reveal_item_command(CommandRequest request) {
  auto path = string_argument(request, "path");
  if (!path) return request.reply.reject(path.error().message);
  if (!g_path_is_absolute(path.value().c_str()) || !g_file_test(path.value().c_str(), G_FILE_TEST_EXISTS)) {
    return request.reply.reject("Path " + path.value() + " does not exist");
  }
  GObjectPtr<GFile> file(g_file_new_for_path(path.value().c_str()));
  GObjectPtr<GFile> folder(g_file_get_parent(file.get()));
  std::string item_uri = take_gstring(g_file_get_uri(file.get()));
  auto* call = new RevealCall{std::make_shared<CommandRequest>(std::move(request)),
                              take_gstring(g_file_get_uri(folder ? folder.get() : file.get())), launcher_};
  GDBusConnection* bus = g_application_get_dbus_connection(g_application_get_default());
  if (!bus) {
    std::unique_ptr<RevealCall> owned(call);
    return launcher_(owned->folder_uri, answer_launch(owned->request, owned->folder_uri));
  }
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", item_uri.c_str());
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_items_shown, call);
}
