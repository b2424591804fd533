// Baseline of the shell benchmark: the least a GTK 4 + WebKitGTK 6.0 program does to show the
// collector document, loaded from memory. Prints "load-finished <ms since process start>" once the
// document has loaded, then idles until killed.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <time.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

double process_age_ms() {
  // The process's start time in clock ticks since boot, field 22 of /proc/self/stat.
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  auto fields = text.substr(text.rfind(')') + 2);
  std::istringstream in(fields);
  std::string field;
  for (int i = 3; i < 22; ++i) in >> field;
  unsigned long long start_ticks = 0;
  in >> start_ticks;
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  double now_ms = static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
  return now_ms - static_cast<double>(start_ticks) * 1e3 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::printf("load-finished %.1f\n", process_age_ms());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <collector index.html>\n", argv[0]);
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  std::string html((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  gtk_init();
  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  GtkWidget* view = webkit_web_view_new();
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  gtk_window_set_child(GTK_WINDOW(window), view);
  gtk_window_maximize(GTK_WINDOW(window));
  gtk_window_present(GTK_WINDOW(window));
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), html.c_str(), "quilvo-bench://localhost/quilvo-accounting/index.html");
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
}
