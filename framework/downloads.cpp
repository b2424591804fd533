// Where downloads land.
#include "downloads.hpp"

#include "gobject_ptr.hpp"

#include <webkit/webkit.h>

#include <filesystem>

std::string safe_download_name(std::string_view suggested) {
  std::size_t slash = suggested.find_last_of("/\\");
  std::string name(slash == std::string_view::npos ? suggested : suggested.substr(slash + 1));
  if (name.empty() || name == "." || name == "..") return "download";
  return name;
}

std::string unique_download_path(std::string_view folder, std::string_view name,
                                 const std::function<bool(const std::string& path)>& exists) {
  std::string base(folder);
  if (!base.empty() && base.back() != '/') base += '/';
  std::string first = base + std::string(name);
  if (!exists(first)) return first;
  std::size_t dot = name.rfind('.');
  if (dot == 0 || dot == std::string_view::npos) dot = name.size();
  std::string_view stem = name.substr(0, dot);
  std::string_view extension = name.substr(dot);
  for (unsigned n = 2;; ++n) {
    std::string candidate = base + std::string(stem) + " (" + std::to_string(n) + ")" + std::string(extension);
    if (!exists(candidate)) return candidate;
  }
}

std::string downloads_folder() {
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return folder ? folder : g_get_home_dir();
}

namespace {

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  std::string folder = downloads_folder();
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  std::string path = unique_download_path(folder, safe_download_name(suggested ? suggested : ""),
                                          [](const std::string& candidate) {
                                            std::error_code error;
                                            return std::filesystem::exists(std::filesystem::symlink_status(candidate, error));
                                          });
  // Overwriting stays off: a file that appears at path in the meantime fails the download instead.
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, path.c_str());
  return TRUE;
}

void on_download_started(WebKitNetworkSession*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

}  // namespace

void attach_downloads(WebKitNetworkSession* session) {
  g_signal_connect(session, "download-started", G_CALLBACK(on_download_started), nullptr);
}
