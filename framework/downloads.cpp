// Where downloads land, and how they get there.
#include "downloads.hpp"

#include "gobject_ptr.hpp"
#include "page_hook.hpp"

#include <webkit/webkit.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

struct NameParts {
  std::string_view stem;
  std::string_view extension;  // from the last ".", or empty
};

NameParts split_extension(std::string_view name) {
  std::size_t dot = name.rfind('.');
  // A leading dot is no extension, and one that would leave little room for a stem is none either.
  if (dot == 0 || dot == std::string_view::npos || name.size() - dot > MAX_DOWNLOAD_NAME_BYTES / 2) return {name, {}};
  return {name.substr(0, dot), name.substr(dot)};
}

// text cut to at most max_bytes, never inside a UTF-8 sequence.
std::string_view cut_at_character(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t cut = max_bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut > 0 ? cut : max_bytes);  // no character boundary at all: not UTF-8
}

bool path_exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// A name is taken by a file of its own or by a download still being written under it.
bool taken(const std::string& path) { return path_exists(path) || path_exists(path + std::string(PARTIAL_SUFFIX)); }

// One download on its way: where it is written, and the name it takes when complete.
struct DownloadJob {
  std::string folder;
  std::string name;
  std::string final_path;
  std::string partial_path;
  mode_t file_mode = 0;
  GObjectPtr<WebKitWebView> view;  // the page that started it, told how it went
  std::string url;
  bool failed = false;
  bool destination_refused = false;
  std::string engine_message;
};

void tell_page(const DownloadJob& job, nlohmann::json detail) {
  if (!job.view) return;
  detail["url"] = job.url;
  call_page_hook(job.view.get(), DOWNLOAD_PAGE_HOOK, detail);
}

void tell_page_done(const DownloadJob& job, WebKitDownload* download, bool ok) {
  nlohmann::json detail = {{"phase", "done"}, {"ok", ok}};
  if (!ok) {
    WebKitURIResponse* response = webkit_download_get_response(download);
    std::uint64_t needed = response ? webkit_uri_response_get_content_length(response) : 0;
    needed = std::max<std::uint64_t>(needed, webkit_download_get_received_data_length(download));
    detail["reason"] = download_failure_reason(job.folder, needed, job.engine_message.c_str());
  }
  tell_page(job, std::move(detail));
}

// Moves the finished file to its own name without replacing anything: a name that a file took in
// the meantime passes to the next free one. False when it stays under its partial name.
bool complete(const DownloadJob& job) {
  std::string target = job.final_path;
  for (;;) {
    if (::renameat2(AT_FDCWD, job.partial_path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) break;
    if (errno == EINVAL || errno == ENOSYS) {  // a file system without the flag: link, then unlink
      if (::link(job.partial_path.c_str(), target.c_str()) == 0) {
        ::unlink(job.partial_path.c_str());
        break;
      }
    }
    if (errno != EEXIST) return false;
    target = unique_download_path(job.folder, job.name, taken);
  }
  ::chmod(target.c_str(), job.file_mode);
  return true;
}

void on_failed(WebKitDownload*, GError* error, gpointer data) {
  auto* job = static_cast<DownloadJob*>(data);
  job->failed = true;
  job->destination_refused = g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_DESTINATION);
  job->engine_message = error && error->message ? error->message : "";
}

void on_finished(WebKitDownload* download, gpointer data) {
  auto* job = static_cast<DownloadJob*>(data);
  if (!job->failed) {
    bool saved = complete(*job);
    if (!saved) job->engine_message = std::strerror(errno);
    return tell_page_done(*job, download, saved);
  }
  // A failed or cancelled download leaves nothing behind; a partial name that was refused was
  // never this download's.
  if (!job->destination_refused) ::unlink(job->partial_path.c_str());
  tell_page_done(*job, download, false);
}

void free_job(gpointer data, GClosure*) { delete static_cast<DownloadJob*>(data); }

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer mode) {
  auto* job = new DownloadJob{};
  job->folder = downloads_folder();
  job->name = safe_download_name(suggested ? suggested : "");
  job->file_mode = static_cast<mode_t>(GPOINTER_TO_UINT(mode));
  std::error_code ignored;
  std::filesystem::create_directories(job->folder, ignored);
  job->final_path = unique_download_path(job->folder, job->name, taken);
  job->partial_path = job->final_path + std::string(PARTIAL_SUFFIX);
  // Overwriting stays off: a file that appears at the partial path in the meantime fails the
  // download instead.
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, job->partial_path.c_str());
  if (WebKitWebView* view = webkit_download_get_web_view(download)) job->view = GObjectPtr<WebKitWebView>::ref(view);
  const char* url = webkit_uri_request_get_uri(webkit_download_get_request(download));
  job->url = url ? url : "";
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), job);
  g_signal_connect_data(download, "finished", G_CALLBACK(on_finished), job, free_job, GConnectFlags{});
  tell_page(*job, {{"phase", "started"}});
  return TRUE;
}

void on_download_started(WebKitNetworkSession*, WebKitDownload* download, gpointer mode) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), mode);
}

}  // namespace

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
  NameParts parts = split_extension(name);
  for (unsigned n = 1;; ++n) {
    std::string number = n == 1 ? std::string() : " (" + std::to_string(n) + ")";
    std::size_t room = MAX_DOWNLOAD_NAME_BYTES - number.size() - parts.extension.size();
    std::string candidate =
        base + std::string(cut_at_character(parts.stem, room)) + number + std::string(parts.extension);
    if (!exists(candidate)) return candidate;
  }
}

std::string download_failure_reason(const std::string& folder, std::uint64_t needed, const char* engine_message) {
  if (engine_message && std::strstr(engine_message, std::strerror(ENOSPC))) return "space";
  struct stat facts {};
  if (::stat(folder.c_str(), &facts) != 0 || !S_ISDIR(facts.st_mode) || ::access(folder.c_str(), W_OK | X_OK) != 0) {
    return "unwritable";
  }
  struct statvfs room {};
  if (::statvfs(folder.c_str(), &room) == 0) {
    if (room.f_flag & ST_RDONLY) return "unwritable";
    if (static_cast<std::uint64_t>(room.f_bavail) * room.f_frsize < needed) return "space";
  }
  return "other";
}

std::string downloads_folder() {
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return folder ? folder : g_get_home_dir();
}

void attach_downloads(WebKitNetworkSession* session, mode_t file_mode) {
  g_signal_connect(session, "download-started", G_CALLBACK(on_download_started), GUINT_TO_POINTER(file_mode));
}
