// Dropped files' bytes, read from disk part by part as the page asks for them.
#include "dropped_files.hpp"

#include "asset_serving.hpp"  // SHELL_ORIGIN
#include "content_scheme.hpp"
#include "gobject_ptr.hpp"
#include "random_bytes.hpp"

#include <webkit/webkit.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace {

// A file the page may read, once. Only the file's address is kept; its bytes stay on disk until
// the page asks for them.
struct OfferedFile {
  GObjectPtr<GFile> file;
  std::string type;
  WebKitWebView* view = nullptr;  // compared only: the one view whose page was given the address
  gint64 offered_at = 0;
  goffset next = 0;  // the offset of the part the page may ask for next; -1 while one is on its way
  GObjectPtr<GFileInputStream> stream;  // opened for the first part; the parts follow each other in it
};

// A page that never reads a file leaves its offer behind; such offers end after this time.
constexpr gint64 OFFER_LIFETIME = gint64{60} * 60 * G_USEC_PER_SEC;

// Main thread only: drops and content-scheme requests both arrive there.
std::map<std::string, OfferedFile>& offers() {
  static std::map<std::string, OfferedFile> table;
  return table;
}

std::string random_token() {
  std::array<std::uint8_t, 16> bytes{};
  if (!fill_random(bytes)) return {};
  static constexpr char HEX[] = "0123456789abcdef";
  std::string token;
  for (std::uint8_t byte : bytes) {
    token += HEX[byte >> 4];
    token += HEX[byte & 15];
  }
  return token;
}

void drop_old_offers() {
  gint64 now = g_get_monotonic_time();
  std::erase_if(offers(), [now](const auto& entry) { return now - entry.second.offered_at > OFFER_LIFETIME; });
}

// A file travels to the page in parts of this size, each read when the page asks for it, so the
// shell holds no more than one part of it at a time.
constexpr gsize PART_SIZE = gsize{4} << 20;

struct PendingPart {
  GObjectPtr<WebKitURISchemeRequest> request;
  std::string token;
  goffset offset = 0;
  std::string type;
  GObjectPtr<GFileInputStream> stream;
  std::unique_ptr<std::uint8_t[]> buffer;
};

void fail_part(PendingPart& part, const std::string& message) {
  offers().erase(part.token);
  GError* failure = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, message.c_str());
  webkit_uri_scheme_request_finish_error(part.request.get(), failure);
  g_error_free(failure);
}

void on_part_read(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingPart> part(static_cast<PendingPart*>(data));
  gsize length = 0;
  GErrorPtr error;
  if (!g_input_stream_read_all_finish(G_INPUT_STREAM(source), result, &length, error.out())) {
    fail_part(*part, error.message());
    return;
  }
  // An empty part tells the page the file has ended; the offer ends with it.
  auto found = offers().find(part->token);
  if (found != offers().end()) {
    if (length == 0) {
      offers().erase(found);
    } else {
      found->second.next = part->offset + static_cast<goffset>(length);
    }
  }
  GBytes* bytes = g_bytes_new_with_free_func(part->buffer.get(), length, [](gpointer b) { delete[] static_cast<std::uint8_t*>(b); },
                                             part->buffer.get());
  part->buffer.release();
  std::string type = part->type.empty() ? "application/octet-stream" : part->type;
  finish_scheme_request(part->request.get(), 200, {{"Content-Type", type}, {"Cache-Control", "no-store"}}, bytes);
  g_bytes_unref(bytes);
}

void read_part(std::unique_ptr<PendingPart> part) {
  part->buffer.reset(new std::uint8_t[PART_SIZE]);
  GInputStream* stream = G_INPUT_STREAM(part->stream.get());
  std::uint8_t* buffer = part->buffer.get();
  g_input_stream_read_all_async(stream, buffer, PART_SIZE, G_PRIORITY_DEFAULT, nullptr, on_part_read, part.release());
}

void on_file_opened(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingPart> part(static_cast<PendingPart*>(data));
  GErrorPtr error;
  part->stream.reset(g_file_read_finish(G_FILE(source), result, error.out()));
  if (!part->stream) {
    fail_part(*part, error.message());
    return;
  }
  auto found = offers().find(part->token);
  if (found != offers().end()) found->second.stream = GObjectPtr<GFileInputStream>::ref(part->stream.get());
  read_part(std::move(part));
}

}  // namespace

std::string offer_dropped_file(GFile* file, std::string type, WebKitWebView* view) {
  drop_old_offers();
  std::string token = random_token();
  if (token.empty()) return {};
  offers()[token] = OfferedFile{GObjectPtr<GFile>::ref(file), std::move(type), view, g_get_monotonic_time(), 0, {}};
  return std::string(SHELL_ORIGIN) + DROPPED_FILE_PATH + token;
}

bool serve_dropped_file(WebKitURISchemeRequest* request) {
  std::string prefix = std::string(SHELL_ORIGIN) + DROPPED_FILE_PATH;
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!uri || !g_str_has_prefix(uri, prefix.c_str())) return false;
  // <token>/<offset>: the parts of a file are served in order, each once.
  std::string rest(uri + prefix.size());
  std::size_t slash = rest.find('/');
  std::string token = rest.substr(0, slash);
  std::string offset = slash == std::string::npos ? "" : rest.substr(slash + 1);
  auto found = offers().find(token);
  bool valid = found != offers().end() && found->second.view == webkit_uri_scheme_request_get_web_view(request) &&
               !offset.empty() && offset.size() < 19 && offset.find_first_not_of("0123456789") == std::string::npos &&
               std::stoll(offset) == found->second.next;
  if (!valid) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such part of a dropped file");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return true;
  }
  found->second.next = -1;
  auto part = std::make_unique<PendingPart>(PendingPart{GObjectPtr<WebKitURISchemeRequest>::ref(request), token,
                                                        std::stoll(offset), found->second.type, {}, {}});
  // The file is opened once, for its first part; every later part reads on where the last one ended.
  if (found->second.stream) {
    part->stream = GObjectPtr<GFileInputStream>::ref(found->second.stream.get());
    read_part(std::move(part));
  } else {
    g_file_read_async(found->second.file.get(), G_PRIORITY_DEFAULT, nullptr, on_file_opened, part.release());
  }
  return true;
}
