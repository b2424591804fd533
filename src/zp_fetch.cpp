// The zp_fetch task: decode, check the target, run the exchange off the workers, reply once.
#include "zp_fetch.hpp"

#include "task_runtime.hpp"
#include "zp_exchange.hpp"
#include "zp_fetch_codec.hpp"

#include <utility>

boost::asio::awaitable<void> zp_fetch(CommandRequest request) {
  return zp_fetch_under(std::move(request), std::string(ZP_BASE_URL));
}

boost::asio::awaitable<void> zp_fetch_under(CommandRequest request, std::string base_url) {
  CommandReply reply = std::move(request.reply);
  auto decoded = decode_zp_fetch_request(request.args);
  request = CommandRequest{};  // the task keeps nothing of the call but its reply
  if (!decoded) {
    reply.reject(decoded.error().message);
    co_return;
  }
  // Checked before anything touches the network: a refused target makes no connection at all.
  if (!is_zp_target_allowed(decoded->url, base_url)) {
    reply.reject("nicht erlaubt");
    co_return;
  }

  ZpFetchRequest& fetch = decoded.value();
  ZpRequestJob job{std::move(fetch.method), std::move(fetch.url), std::move(fetch.body),
                   std::move(fetch.headers)};
  auto result = co_await TaskRuntime::global().run_blocking(
      [job = std::move(job)]() mutable { return perform_zp_request(std::move(job)); });

  if (!result) {
    reply.reject(result.error().message);
    co_return;
  }
  std::string json;
  {
    // The Base64 body is let go as soon as the reply text holds it.
    ZpFetchResponse response = std::move(result).value();
    json = serialize_zp_fetch_response(response);
  }
  reply.resolve(std::move(json));
}
