// Serving the content scheme from the asset table.
#include "content_scheme.hpp"

#include "asset_serving.hpp"
#include "gobject_ptr.hpp"
#include "task_runtime.hpp"

#include <webkit/webkit.h>

#include <memory>
#include <string>
#include <utility>

namespace {

// One request on its way: taken on the main thread, answered on a worker, finished on the main thread.
struct PendingRequest {
  // Holds a reference of its own, so the request stays alive until finish_request answers it on
  // the main thread.
  GObjectPtr<WebKitURISchemeRequest> request;
  std::string uri;
  const AssetTable* table = nullptr;
  AssetResponse response;
};

void free_body(gpointer body) { delete static_cast<std::vector<std::uint8_t>*>(body); }

// Runs once on the main context (G_SOURCE_REMOVE) and takes back ownership of what
// answer_on_worker released. The body moves into a heap vector that the GBytes frees through
// free_body, so the bytes are not copied and live as long as the engine reads them.
gboolean finish_request(gpointer data) {
  std::unique_ptr<PendingRequest> pending(static_cast<PendingRequest*>(data));
  AssetResponse& answer = pending->response;
  auto* body = new std::vector<std::uint8_t>(std::move(answer.body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(), free_body, body);
  finish_scheme_request(pending->request.get(), answer.status, answer.headers, bytes);
  // Drops this function's reference; the memory input stream made from the bytes holds its own.
  g_bytes_unref(bytes);
  return G_SOURCE_REMOVE;
}

void answer_on_worker(std::unique_ptr<PendingRequest> pending) {
  // Serving and decompression run here on a task-runtime worker; a null context queues
  // finish_request on the default main context, and release hands the PendingRequest over to it.
  pending->response = serve_asset(*pending->table, pending->uri);
  g_main_context_invoke(nullptr, finish_request, pending.release());
}

// The handler of the path that uri lies below, if any.
const ContentPath* claimed_path(const ContentRoutes& routes, const char* uri) {
  // Paths are tried in order and the first full prefix that matches wins: with path "/files/", any
  // URI starting with SHELL_ORIGIN followed by "/files/" goes to that handler.
  for (const ContentPath& claimed : routes.paths) {
    const std::string prefix = std::string(SHELL_ORIGIN) + claimed.path;
    if (uri && g_str_has_prefix(uri, prefix.c_str())) return &claimed;
  }
  return nullptr;
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* routes = static_cast<const ContentRoutes*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // A claimed path is answered by its own handler right here on the main thread, with no worker
  // hop.
  if (const ContentPath* claimed = claimed_path(*routes, uri)) {
    claimed->handler(request);
    return;
  }
  auto pending = std::make_unique<PendingRequest>();
  pending->request = GObjectPtr<WebKitURISchemeRequest>::ref(request);
  pending->uri = uri;
  pending->table = routes->table;
  // The URI text is copied into pending because the char pointer belongs to the request; the
  // lambda is mutable so it can move pending out.
  TaskRuntime::global().post([pending = std::move(pending)]() mutable { answer_on_worker(std::move(pending)); });
}

}  // namespace

void finish_scheme_request(WebKitURISchemeRequest* request, int status,
                           const std::vector<std::pair<std::string, std::string>>& headers, GBytes* body) {
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(body));
  finish_scheme_request(request, status, headers, stream.get(), static_cast<gint64>(g_bytes_get_size(body)));
}

void finish_scheme_request(WebKitURISchemeRequest* request, int status,
                           const std::vector<std::pair<std::string, std::string>>& headers, GInputStream* body,
                           std::int64_t length) {
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(body, length));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  SoupMessageHeaders* sent = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) {
    soup_message_headers_append(sent, name.c_str(), value.c_str());
    // Matched regardless of case, so "content-type" also sets the response's type.
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(response.get(), value.c_str());
    }
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), sent);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void register_content_scheme(WebKitWebContext* context, const ContentRoutes& routes) {
  std::string scheme(CONTENT_SCHEME);
  // The routes go in as user data with no destroy notify, so the context never frees them;
  // on_request only reads them.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request, const_cast<ContentRoutes*>(&routes),
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}
