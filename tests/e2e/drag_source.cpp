// A small window to drag from, for the end-to-end tests of dropping on the shell: its whole area
// is a drag source offering what the arguments name, so synthetic pointer input (XTest) can drag
// it onto the shell window like a file manager's files or a browser's text and links.
//   drag_source files PATH...   a file list, as a file manager offers it
//   drag_source text TEXT       plain text
//   drag_source link URL        a link (text/uri-list with one web address)
// It prints "DRAG-SOURCE-READY" once shown, "DRAG-SOURCE-BEGIN" when a drag starts, and ends when
// the drag ends.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>

namespace {

GdkContentProvider* offered(int argc, char** argv) {
  if (std::strcmp(argv[1], "files") == 0) {
    GSList* files = nullptr;
    for (int i = argc - 1; i >= 2; --i) files = g_slist_prepend(files, g_file_new_for_path(argv[i]));
    GdkFileList* list = gdk_file_list_new_from_list(files);
    g_slist_free_full(files, g_object_unref);
    GdkContentProvider* provider = gdk_content_provider_new_typed(GDK_TYPE_FILE_LIST, list);
    g_boxed_free(GDK_TYPE_FILE_LIST, list);
    return provider;
  }
  if (std::strcmp(argv[1], "text") == 0) return gdk_content_provider_new_typed(G_TYPE_STRING, argv[2]);
  gchar* line = g_strconcat(argv[2], "\r\n", nullptr);
  GBytes* bytes = g_bytes_new_take(line, std::strlen(line));
  GdkContentProvider* provider = gdk_content_provider_new_for_bytes("text/uri-list", bytes);
  g_bytes_unref(bytes);
  return provider;
}

struct Source {
  int argc;
  char** argv;
  GMainLoop* loop;
};

GdkContentProvider* on_prepare(GtkDragSource*, double, double, gpointer data) {
  auto* source = static_cast<Source*>(data);
  return offered(source->argc, source->argv);
}

void on_begin(GtkDragSource*, GdkDrag*, gpointer) {
  std::printf("DRAG-SOURCE-BEGIN\n");
  std::fflush(stdout);
}

void on_end(GtkDragSource*, GdkDrag*, gboolean, gpointer data) {
  std::printf("DRAG-SOURCE-END\n");
  std::fflush(stdout);
  g_main_loop_quit(static_cast<Source*>(data)->loop);
}

void on_map(GtkWidget*, gpointer) {
  std::printf("DRAG-SOURCE-READY\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: drag_source files PATH... | text TEXT | link URL\n");
    return 2;
  }
  gtk_init();
  Source source{argc, argv, g_main_loop_new(nullptr, FALSE)};
  GtkWidget* window = gtk_window_new();
  gtk_window_set_title(GTK_WINDOW(window), "drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 160, 120);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  GtkWidget* label = gtk_label_new(argv[1]);
  gtk_window_set_child(GTK_WINDOW(window), label);
  GtkDragSource* drag = gtk_drag_source_new();
  gtk_drag_source_set_actions(drag, GDK_ACTION_COPY);
  g_signal_connect(drag, "prepare", G_CALLBACK(on_prepare), &source);
  g_signal_connect(drag, "drag-begin", G_CALLBACK(on_begin), nullptr);
  g_signal_connect(drag, "drag-end", G_CALLBACK(on_end), &source);
  gtk_widget_add_controller(label, GTK_EVENT_CONTROLLER(drag));
  g_signal_connect(window, "map", G_CALLBACK(on_map), nullptr);
  gtk_window_present(GTK_WINDOW(window));
  g_main_loop_run(source.loop);
  return 0;
}
