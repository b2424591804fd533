// The page's requests to the receipt store, checked on the main thread and carried out on the
// blocking pool.
#include "receipt_store_scheme.hpp"

#include "asset_serving.hpp"  // SHELL_ORIGIN
#include "channel_key.hpp"
#include "command_request.hpp"
#include "content_scheme.hpp"
#include "gobject_ptr.hpp"
#include "receipt_store.hpp"
#include "task_runtime.hpp"

#include <gio/gunixinputstream.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Main thread only. The store itself is shared with the blocking threads; it keeps its puts on
// their way, and one request per receipt at a time, safe across them.
struct StoreState {
  std::shared_ptr<ReceiptStore> store;
  std::string key;
};

StoreState& state() {
  static StoreState current;
  return current;
}

// Handed out once, to the collector as it starts: no frame of its page exists yet to ask first.
constexpr std::string_view PAGE_SCRIPT = R"js((() => {
  'use strict';
  let key = '@KEY@';
  const take = () => { const k = key; key = null; return k; };
  Object.defineProperty(window, 'quilvoStore', { value: Object.freeze({ path: '@PATH@', header: '@HEADER@', take }) });
})();
)js";

enum class Method { Get, Put, Delete };

struct PendingStoreRequest {
  GObjectPtr<WebKitURISchemeRequest> request;
  Method method = Method::Get;
  StoreAddress address;
  std::shared_ptr<ReceiptStore> store;
  GObjectPtr<GInputStream> body;
  StoreReply reply{503, "the shell is ending"};
  int fd = -1;  // GET: the open file, handed to the response
  std::uint64_t size = 0;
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
  return pending.store->put_part(at.id, at.offset, at.size, {buffer.get(), length});
}

void carry_out(PendingStoreRequest& pending) {
  switch (pending.method) {
    case Method::Get: {
      auto opened = pending.store->open_for_reading(pending.address.id);
      pending.fd = opened.fd;
      pending.size = opened.size;
      pending.reply = std::move(opened.reply);
      break;
    }
    case Method::Put: pending.reply = put_part(pending); break;
    case Method::Delete: pending.reply = pending.store->remove(pending.address.id); break;
  }
}

gboolean finish_on_main(gpointer data) {
  std::unique_ptr<PendingStoreRequest> pending(static_cast<PendingStoreRequest*>(data));
  if (pending->fd < 0) {
    answer(pending->request.get(), pending->reply);
    return G_SOURCE_REMOVE;
  }
  // The file travels from disk as the engine reads it; the shell never holds it whole.
  GObjectPtr<GInputStream> file(g_unix_input_stream_new(pending->fd, TRUE));
  finish_scheme_request(pending->request.get(), 200,
                        {{"Content-Type", "application/octet-stream"}, {"Cache-Control", "no-store"}}, file.get(),
                        static_cast<gint64>(pending->size));
  return G_SOURCE_REMOVE;
}

// The reply's text: the file's size, a space, the part's bytes in base64.
std::string part_reply(const ReceiptStore::Part& part) {
  gchar* base64 = g_base64_encode(reinterpret_cast<const guchar*>(part.bytes.data()), part.bytes.size());
  std::string text = std::to_string(part.size) + ' ' + base64;
  g_free(base64);
  return text;
}

boost::asio::awaitable<void> read_off_main(CommandRequest request, std::shared_ptr<const ReceiptStore> store,
                                           std::string id, std::uint64_t offset, std::uint64_t length) {
  auto job = [&] {
    ReceiptStore::Part part = store->read_part(id, offset, length);
    if (part.reply.status == 404) request.reply.resolve("null");
    else if (part.reply.status != 200) request.reply.reject(part.reply.text);
    else request.reply.resolve_text(part_reply(part));
    return true;
  };
  (void)co_await TaskRuntime::global().run_blocking(std::move(job));
  request.reply.reject("the shell is ending");  // when the pool did not run the job
}

boost::asio::awaitable<void> read_many_off_main(CommandRequest request, std::shared_ptr<const ReceiptStore> store,
                                                std::vector<std::string> ids, std::uint64_t length) {
  auto job = [&] {
    std::string lines;
    for (const std::string& id : ids) {
      ReceiptStore::Part part = store->read_part(id, 0, length);
      if (!lines.empty()) lines += '\n';
      if (part.reply.status == 404) lines += "null";
      else if (part.reply.status != 200) lines += '!';
      else lines += part_reply(part);
    }
    request.reply.resolve_text(lines);
    return true;
  };
  (void)co_await TaskRuntime::global().run_blocking(std::move(job));
  request.reply.reject("the shell is ending");  // when the pool did not run the job
}

// The ids of a read of several receipts, when each is a receipt id and they are 1 to
// RECEIPT_READ_MANY; empty otherwise.
std::vector<std::string> receipt_ids(const nlohmann::json& ids) {
  if (!ids.is_array() || ids.empty() || ids.size() > RECEIPT_READ_MANY) return {};
  std::vector<std::string> taken;
  for (const auto& id : ids) {
    if (!id.is_string() || !is_receipt_id(id.get_ref<const std::string&>())) return {};
    taken.push_back(id.get<std::string>());
  }
  return taken;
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

// A page that loads in the view ends the one before it, and with it that page's puts: they may
// be started afresh by the new page (which knows nothing of them) at once.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_COMMITTED && state().store) state().store->abandon_puts();
}

void watch_page_loads(WebKitWebView* view) {
  constexpr const char* WATCHED = "quilvo-store-watches-loads";
  if (g_object_get_data(G_OBJECT(view), WATCHED)) return;
  g_object_set_data(G_OBJECT(view), WATCHED, GINT_TO_POINTER(1));
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

// The method the address allows: a part address only for PUT, a plain one for GET and DELETE.
bool method_of(const char* name, const StoreAddress& address, Method& method) {
  std::string_view text = name ? name : "GET";
  if (text == "PUT" && address.has_part) method = Method::Put;
  else if (text == "GET" && !address.has_part) method = Method::Get;
  else if (text == "DELETE" && !address.has_part) method = Method::Delete;
  else return false;
  return true;
}

}  // namespace

Result<> attach_receipt_store(const std::string& folder) {
  auto store = ReceiptStore::open(folder);
  if (!store) return store.error();
  state().store = std::make_shared<ReceiptStore>(std::move(store.value()));
  state().key = make_channel_key();
  return {};
}

std::string receipt_store_page_script() {
  if (!state().store) return {};
  std::string script(PAGE_SCRIPT);
  // Z85 has no quote or backslash: the key sits safely inside the string literal.
  for (auto [mark, value] : {std::pair<std::string_view, std::string_view>{"@KEY@", state().key},
                             {"@PATH@", RECEIPT_STORE_PATH}, {"@HEADER@", RECEIPT_STORE_KEY_HEADER}}) {
    script.replace(script.find(mark), mark.size(), value);
  }
  return script;
}

bool serve_receipt_store(WebKitURISchemeRequest* request) {
  const std::string prefix = std::string(SHELL_ORIGIN) + RECEIPT_STORE_PATH;
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!uri || !g_str_has_prefix(uri, prefix.c_str())) return false;

  StoreState& current = state();
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* key = headers ? soup_message_headers_get_one(headers, RECEIPT_STORE_KEY_HEADER) : nullptr;
  if (!current.store || !webkit_uri_scheme_request_get_web_view(request) || !key ||
      !channel_keys_equal(key, current.key)) {
    answer(request, {403, "only the collector's page may reach the receipt store"});
    return true;
  }
  watch_page_loads(webkit_uri_scheme_request_get_web_view(request));
  auto address = parse_store_address(uri + prefix.size());
  if (!address) {
    answer(request, {400, address.error().message});
    return true;
  }
  auto pending = std::make_unique<PendingStoreRequest>();
  if (!method_of(webkit_uri_scheme_request_get_http_method(request), address.value(), pending->method)) {
    answer(request, {405, "not a request the receipt store answers"});
    return true;
  }
  pending->request = GObjectPtr<WebKitURISchemeRequest>::ref(request);
  pending->address = std::move(address.value());
  pending->store = current.store;
  if (pending->method == Method::Put) pending->body.reset(webkit_uri_scheme_request_get_http_body(request));
  TaskRuntime::global().spawn(serve_off_main(std::move(pending)));
  return true;
}

bool take_receipt_store_command(CommandRequest& request) {
  if (request.name != RECEIPT_STORE_READ_COMMAND) return false;
  const auto* args = std::get_if<nlohmann::json>(&request.args);
  auto member = [&](const char* name) -> const nlohmann::json* {
    if (!args || !args->is_object()) return nullptr;
    auto it = args->find(name);
    return it == args->end() ? nullptr : &*it;
  };
  const nlohmann::json* key = member("key");
  const nlohmann::json* id = member("id");
  const nlohmann::json* offset = member("offset");
  const nlohmann::json* length = member("length");
  const nlohmann::json* ids = member("ids");
  StoreState& current = state();
  if (!current.store || !key || !key->is_string() || !channel_keys_equal(key->get_ref<const std::string&>(), current.key)) {
    request.reply.reject("only the collector's page may reach the receipt store");
  } else if (ids) {
    std::vector<std::string> taken = receipt_ids(*ids);
    const std::uint64_t each = length && length->is_number_unsigned() ? length->get<std::uint64_t>() : 0;
    if (taken.empty() || id || offset || each == 0 || each > RECEIPT_READ_PART / taken.size()) {
      request.reply.reject("store_read of several receipts takes up to " + std::to_string(RECEIPT_READ_MANY) +
                          " ids and a length that fits them all");
    } else {
      TaskRuntime::global().spawn(read_many_off_main(std::move(request), current.store, std::move(taken), each));
    }
  } else if (!id || !id->is_string() || !offset || !offset->is_number_unsigned() ||
             (length && !length->is_number_unsigned())) {
    request.reply.reject("store_read takes an id, an offset and perhaps a length");
  } else if (!is_receipt_id(id->get_ref<const std::string&>())) {
    request.reply.reject("not a receipt id");
  } else {
    const std::uint64_t most = length ? std::min(length->get<std::uint64_t>(), RECEIPT_READ_PART) : RECEIPT_READ_PART;
    TaskRuntime::global().spawn(
        read_off_main(std::move(request), current.store, id->get<std::string>(), offset->get<std::uint64_t>(), most));
  }
  return true;
}
