// Taking file drops on the window and handing them to the page.
#include "file_drop.hpp"

#include "dropped_files.hpp"
#include "gobject_ptr.hpp"
#include "page_hook.hpp"

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit/webkit.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

void tell_page(WebKitWebView* view, const nlohmann::json& detail) { call_page_hook(view, DROP_PAGE_HOOK, detail); }

// Only files on this machine's file system are files to the page; a link's address is not.
std::vector<GObjectPtr<GFile>> local_files(const GValue* value) {
  std::vector<GObjectPtr<GFile>> files;
  if (!value || !G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) return files;
  auto* list = static_cast<GdkFileList*>(g_value_get_boxed(value));
  if (!list) return files;
  GSList* entries = gdk_file_list_get_files(list);
  for (GSList* entry = entries; entry; entry = entry->next) {
    auto* file = G_FILE(entry->data);
    if (g_file_is_native(file) && g_file_peek_path(file)) files.push_back(GObjectPtr<GFile>::ref(file));
  }
  g_slist_free(entries);
  return files;
}

// One drop on its way to the page: each file is looked at without blocking the window, then the
// page hears of the files in the order they were dropped.
struct DropBatch {
  GObjectPtr<WebKitWebView> view;
  std::vector<GObjectPtr<GFile>> files;
  std::vector<bool> taken;
  std::size_t waiting = 0;
};

// How long an offer waits for the page's hook to return. The hook answers at once once it runs;
// this bounds only a page that never gets to run it (a page busy for minutes is told of the drop
// late, and its input then finds the offer gone and is cancelled: it says the files were lost).
constexpr unsigned DROP_OFFER_LIMIT_MS = 5 * 60 * 1000;

// The page takes the files through a file input of its own, marked with the drop's token, which
// the shell answers with them.
void hand_over(DropBatch& batch) {
  WebKitWebView* view = batch.view.get();
  if (!shows_own_page(view)) return;  // offered to no other page
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < batch.files.size(); ++i) {
    if (batch.taken[i]) paths.emplace_back(g_file_peek_path(batch.files[i].get()));
  }
  nlohmann::json detail = {{"phase", "drop"}, {"files", paths.size()}};
  if (paths.empty()) return tell_page(view, detail);
  std::string token = offer_dropped_files(view, std::move(paths));
  detail["token"] = token;
  // Once the hook has returned, the page has asked for the files it takes (the engine passes the
  // page's messages on in order). An offer still open then was not taken: the page is told, so
  // the drop is not lost without a word. A busy page runs the hook late, and the offer waits for it.
  call_page_hook_and_wait(
      view, DROP_PAGE_HOOK, detail, DROP_OFFER_LIMIT_MS,
      [kept = std::make_shared<GObjectPtr<WebKitWebView>>(GObjectPtr<WebKitWebView>::ref(view)), token]() {
        if (withdraw_dropped_files(kept->get(), token)) tell_page(kept->get(), {{"phase", "lost"}, {"token", token}});
      });
}

struct FactRequest {
  std::shared_ptr<DropBatch> batch;
  std::size_t index;
};

void on_file_facts(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<FactRequest> request(static_cast<FactRequest*>(data));
  DropBatch& batch = *request->batch;
  GObjectPtr<GFileInfo> info(g_file_query_info_finish(G_FILE(source), result, nullptr));
  // Folders, devices, files that cannot be looked at and empty files add nothing.
  batch.taken[request->index] = info && g_file_info_get_file_type(info.get()) == G_FILE_TYPE_REGULAR &&
                                g_file_info_get_size(info.get()) > 0;
  if (--batch.waiting == 0) hand_over(batch);
}

struct DropSite {
  WebKitWebView* view;  // the window owns it, and the drop target dies with the window
  GtkEventController* view_target;  // the web view's own drop target, owned by the view
  GtkPropagationPhase view_phase;
  bool entered = false;
};

// A drag that starts inside this process (text or an image dragged within the page) stays the web view's.
bool taken_by_window(GdkDrop* drop) {
  return !gdk_drop_get_drag(drop) && gdk_content_formats_contain_gtype(gdk_drop_get_formats(drop), GDK_TYPE_FILE_LIST);
}

// GTK lets every drop target under the pointer see a drag enter, and the web view's own target
// goes first. It would start a drag of the page with the drag's links and end it with a
// "dragleave" of its own: while the window takes a drag, it is off.
void set_view_drops(const DropSite& site, bool on) {
  if (site.view_target) gtk_event_controller_set_propagation_phase(site.view_target, on ? site.view_phase : GTK_PHASE_NONE);
}

GtkEventController* view_drop_target(WebKitWebView* view) {
  GObjectPtr<GListModel> controllers(gtk_widget_observe_controllers(GTK_WIDGET(view)));
  for (guint i = 0; i < g_list_model_get_n_items(controllers.get()); ++i) {
    GObjectPtr<GObject> controller(static_cast<GObject*>(g_list_model_get_item(controllers.get(), i)));
    if (GTK_IS_DROP_TARGET_ASYNC(controller.get()) || GTK_IS_DROP_TARGET(controller.get())) {
      return GTK_EVENT_CONTROLLER(controller.get());
    }
  }
  return nullptr;
}

gboolean on_accept(GtkDropTarget* target, GdkDrop* drop, gpointer data) {
  if (taken_by_window(drop)) {
    set_view_drops(*static_cast<DropSite*>(data), false);
    return TRUE;
  }
  g_signal_stop_emission_by_name(target, "accept");
  return FALSE;
}

GdkDragAction on_enter(GtkDropTarget*, double, double, gpointer) { return GDK_ACTION_COPY; }

// The file list arrives shortly after the drag enters; the page's drop zone lights up once it is
// known to hold files of this machine, as a browser's does for a drag that carries files.
void on_value_known(GtkDropTarget* target, GParamSpec*, gpointer data) {
  auto* site = static_cast<DropSite*>(data);
  if (site->entered || local_files(gtk_drop_target_get_value(target)).empty()) return;
  site->entered = true;
  tell_page(site->view, {{"phase", "enter"}});
}

void on_leave(GtkDropTarget*, gpointer data) {
  auto* site = static_cast<DropSite*>(data);
  set_view_drops(*site, true);
  if (!site->entered) return;
  site->entered = false;
  tell_page(site->view, {{"phase", "leave"}});
}

gboolean on_drop(GtkDropTarget*, const GValue* value, double, double, gpointer data) {
  auto* site = static_cast<DropSite*>(data);
  set_view_drops(*site, true);
  auto files = local_files(value);
  bool entered = std::exchange(site->entered, false);
  if (files.empty()) {
    if (entered) tell_page(site->view, {{"phase", "drop"}, {"files", 0}});
    return FALSE;
  }
  auto batch = std::make_shared<DropBatch>();
  batch->view = GObjectPtr<WebKitWebView>::ref(site->view);
  batch->taken.resize(files.size());
  batch->waiting = files.size();
  batch->files = std::move(files);
  for (std::size_t i = 0; i < batch->files.size(); ++i) {
    g_file_query_info_async(batch->files[i].get(), G_FILE_ATTRIBUTE_STANDARD_TYPE "," G_FILE_ATTRIBUTE_STANDARD_SIZE,
                            G_FILE_QUERY_INFO_NONE, G_PRIORITY_DEFAULT, nullptr, on_file_facts,
                            new FactRequest{batch, i});
  }
  return TRUE;
}

void free_site(gpointer data, GClosure*) { delete static_cast<DropSite*>(data); }

}  // namespace

void attach_file_drop(GtkWindow* window, WebKitWebView* view) {
  GtkDropTarget* target = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
  gtk_drop_target_set_preload(target, TRUE);
  // On the window and in the capture phase, so it sees a drop before the web view's own target.
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(target), GTK_PHASE_CAPTURE);
  GtkEventController* view_target = view_drop_target(view);
  auto* site = new DropSite{view, view_target,
                            view_target ? gtk_event_controller_get_propagation_phase(view_target) : GTK_PHASE_BUBBLE};
  g_signal_connect(target, "accept", G_CALLBACK(on_accept), site);
  g_signal_connect(target, "enter", G_CALLBACK(on_enter), site);
  g_signal_connect(target, "motion", G_CALLBACK(on_enter), site);
  g_signal_connect(target, "notify::value", G_CALLBACK(on_value_known), site);
  g_signal_connect(target, "leave", G_CALLBACK(on_leave), site);
  g_signal_connect_data(target, "drop", G_CALLBACK(on_drop), site, free_site, GConnectFlags{});
  gtk_widget_add_controller(GTK_WIDGET(window), GTK_EVENT_CONTROLLER(target));
  // Ahead of the window's own file chooser, which answers every other file input.
  attach_dropped_files(view);
}

