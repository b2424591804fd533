// Taking file drops on the window and handing them to the page.
#include "file_drop.hpp"

#include "dropped_files.hpp"
#include "gobject_ptr.hpp"
#include "page_hook.hpp"

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit/webkit.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

void tell_page(WebKitWebView* view, const nlohmann::json& detail) { call_page_hook(view, DROP_PAGE_HOOK, detail); }

std::string mime_type_of(const char* name) {
  gchar* guessed = g_content_type_guess(name, nullptr, 0, nullptr);
  std::string type;
  if (!g_content_type_is_unknown(guessed)) type = take_gstring(g_content_type_get_mime_type(guessed));
  g_free(guessed);
  return type;
}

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

// One drop on its way to the page: each file's facts are read without blocking the window, then
// the page hears of the files in the order they were dropped.
struct DropBatch {
  GObjectPtr<WebKitWebView> view;
  std::vector<GObjectPtr<GFile>> files;
  std::vector<std::optional<nlohmann::json>> facts;
  std::size_t waiting = 0;
};

void hand_over(DropBatch& batch) {
  nlohmann::json files = nlohmann::json::array();
  for (auto& fact : batch.facts) {
    if (fact) files.push_back(std::move(*fact));
  }
  tell_page(batch.view.get(), {{"phase", "drop"}, {"files", std::move(files)}});
}

struct FactRequest {
  std::shared_ptr<DropBatch> batch;
  std::size_t index;
};

void on_file_facts(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<FactRequest> request(static_cast<FactRequest*>(data));
  DropBatch& batch = *request->batch;
  GObjectPtr<GFileInfo> info(g_file_query_info_finish(G_FILE(source), result, nullptr));
  // Folders, devices and files that cannot be looked at add nothing.
  if (info && g_file_info_get_file_type(info.get()) == G_FILE_TYPE_REGULAR) {
    gchar* name = g_filename_display_basename(g_file_peek_path(G_FILE(source)));
    std::string type = mime_type_of(name);
    GDateTime* modified = g_file_info_get_modification_date_time(info.get());
    gint64 last_modified = modified ? g_date_time_to_unix(modified) * 1000 + g_date_time_get_microsecond(modified) / 1000 : 0;
    if (modified) g_date_time_unref(modified);
    goffset size = g_file_info_get_size(info.get());
    // An empty file is not read (the collector passes it by): it gets no address.
    std::string url = size > 0 ? offer_dropped_file(G_FILE(source), type, batch.view.get()) : "";
    if (size == 0 || !url.empty()) {
      batch.facts[request->index] = nlohmann::json{
          {"name", name}, {"type", type}, {"size", size}, {"lastModified", last_modified}, {"url", url},
      };
    }
    g_free(name);
  }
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
    if (entered) tell_page(site->view, {{"phase", "drop"}, {"files", nlohmann::json::array()}});
    return FALSE;
  }
  auto batch = std::make_shared<DropBatch>();
  batch->view = GObjectPtr<WebKitWebView>::ref(site->view);
  batch->facts.resize(files.size());
  batch->waiting = files.size();
  batch->files = std::move(files);
  for (std::size_t i = 0; i < batch->files.size(); ++i) {
    g_file_query_info_async(batch->files[i].get(), G_FILE_ATTRIBUTE_STANDARD_TYPE "," G_FILE_ATTRIBUTE_STANDARD_SIZE
                            "," G_FILE_ATTRIBUTE_TIME_MODIFIED "," G_FILE_ATTRIBUTE_TIME_MODIFIED_USEC,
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
}

