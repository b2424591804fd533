// The page's puts and deletes, checked on the main thread and carried out on the blocking pool.
#include "store_scheme.hpp"

#include "asset_serving.hpp"  // SHELL_ORIGIN
#include "content_scheme.hpp"
#include "gobject_ptr.hpp"
#include "store_address.hpp"
#include "store_limits.hpp"
#include "store_service.hpp"
#include "task_runtime.hpp"

#include <webkit/webkit.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

namespace {

enum class Method { Put, GiveUp, Delete };

struct PendingStoreRequest {
  GObjectPtr<WebKitURISchemeRequest> request;
  Method method = Method::Put;
  StoreAddress address;
  std::shared_ptr<ReceiptStore> files;
  std::shared_ptr<IntakeNotes> notes;
  GObjectPtr<GInputStream> body;
  StoreReply reply{503, "the shell is ending"};
};

void answer(WebKitURISchemeRequest* request, const StoreReply& reply) {
  GBytes* bytes = g_bytes_new(reply.text.data(), reply.text.size());
  finish_scheme_request(request, reply.status, {{"Content-Type", "text/plain; charset=utf-8"}, {"Cache-Control", "no-store"}},
                        bytes);
  g_bytes_unref(bytes);
}

// A part's body, read whole; one byte more than the part may hold tells a body larger than the
// page said, which put_part refuses.
StoreReply put_part(PendingStoreRequest& pending) {
  const StoreAddress& at = pending.address;
  const std::uint64_t allowed = std::min(MAX_STORE_PART, at.size - std::min(at.offset, at.size));
  const gsize room = static_cast<gsize>(allowed) + 1;
  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[room]);
  gsize length = 0;
  if (pending.body) {
    GErrorPtr error;
    if (!g_input_stream_read_all(pending.body.get(), buffer.get(), room, &length, nullptr, error.out())) {
      return {400, "cannot read the body: " + error.message()};
    }
  }
  return pending.files->put_part(at.id, at.offset, at.size, at.put, {buffer.get(), length});
}

// A receipt whose file is gone is no longer named by any note; a note that could not be rewritten
// keeps it, which the next start settles as a receipt without a file.
StoreReply remove(PendingStoreRequest& pending) {
  StoreReply reply = pending.files->remove(pending.address.id);
  if (reply.status == 204) {
    if (auto dropped = pending.notes->drop(pending.address.id); !dropped) {
      std::fprintf(stderr, "intake notes: %s\n", dropped.error().message.c_str());
    }
  }
  return reply;
}

void carry_out(PendingStoreRequest& pending) {
  switch (pending.method) {
    case Method::Put: pending.reply = put_part(pending); break;
    case Method::GiveUp: pending.reply = pending.files->give_up(pending.address.id, pending.address.put); break;
    case Method::Delete: pending.reply = remove(pending); break;
  }
}

gboolean finish_on_main(gpointer data) {
  std::unique_ptr<PendingStoreRequest> pending(static_cast<PendingStoreRequest*>(data));
  answer(pending->request.get(), pending->reply);
  return G_SOURCE_REMOVE;
}

boost::asio::awaitable<void> serve_off_main(std::unique_ptr<PendingStoreRequest> pending) {
  PendingStoreRequest* work = pending.get();
  auto job = [work] {
    carry_out(*work);
    return true;
  };
  (void)co_await TaskRuntime::global().run_blocking(std::move(job));
  g_main_context_invoke(nullptr, finish_on_main, pending.release());
}

// The method the address allows: a part address only for PUT; a plain one, or one naming a put,
// for DELETE.
bool method_of(const char* name, const StoreAddress& address, Method& method) {
  std::string_view text = name ? name : "GET";
  if (text == "PUT" && address.has_part) method = Method::Put;
  else if (text == "DELETE" && !address.has_part) method = address.put.empty() ? Method::Delete : Method::GiveUp;
  else return false;
  return true;
}

}  // namespace

void serve_store_request(WebKitURISchemeRequest* request) {
  const std::string prefix = std::string(SHELL_ORIGIN) + RECEIPT_STORE_PATH;
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* key = headers ? soup_message_headers_get_one(headers, RECEIPT_STORE_KEY_HEADER) : nullptr;
  const StoreService* store = key ? store_for_key(key) : nullptr;
  if (!store || !webkit_uri_scheme_request_get_web_view(request)) {
    answer(request, {403, std::string(WRONG_STORE_KEY)});
    return;
  }
  auto address = parse_store_address(uri + prefix.size());
  if (!address) {
    answer(request, {400, address.error().message});
    return;
  }
  auto pending = std::make_unique<PendingStoreRequest>();
  if (!method_of(webkit_uri_scheme_request_get_http_method(request), address.value(), pending->method)) {
    answer(request, {405, "not a request the receipt store answers"});
    return;
  }
  pending->request = GObjectPtr<WebKitURISchemeRequest>::ref(request);
  pending->address = std::move(address.value());
  pending->files = store->files;
  pending->notes = store->notes;
  if (pending->method == Method::Put) pending->body.reset(webkit_uri_scheme_request_get_http_body(request));
  TaskRuntime::global().spawn(serve_off_main(std::move(pending)));
}
