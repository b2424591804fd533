// The zp_fetch task: decode, check the target, run the exchange off the workers, reply once.
#include "zp_fetch.hpp"

#include "task_runtime.hpp"
#include "zp_exchange.hpp"
#include "zp_fetch_codec.hpp"

#include <exception>
#include <memory>
#include <utility>

namespace {

// Runs the exchange on the blocking thread.
struct JobRunner {
  ZpRequestJob* job;
  ZpExchangeFunction exchange;
  std::unique_ptr<Result<ZpFetchResponse>> operator()() const {
    return std::make_unique<Result<ZpFetchResponse>>(exchange(std::move(*job)));
  }
};

// Everything but the last guard. The parameters are references into the guarding frame: GCC 12
// destroys a by-value temporary of a co_await expression twice.
boost::asio::awaitable<void> answer(CommandRequest& request, const std::string& base_url,
                                    ZpExchangeFunction exchange, CommandReply& reply) {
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
  // The blocking function holds only a pointer to the job (this frame keeps it alive while it
  // waits) and hands the result back behind one: GCC 12 frees a bad pointer when a callable
  // with non-trivial captures goes through run_blocking, and a pointer never copies the body.
  auto outcome = co_await TaskRuntime::global().run_blocking(JobRunner{&job, exchange});
  if (!outcome) {
    reply.reject(outcome.error().message);
    co_return;
  }
  auto result = std::move(outcome.value());
  if (!result->ok()) {
    reply.reject(result->error().message);
    co_return;
  }
  std::string json = serialize_zp_fetch_response(std::move(result->value()));
  result.reset();
  reply.resolve(std::move(json));
}

std::string internal_failure(std::string_view what) {
  return "zp_fetch failed: " + std::string(what);
}

}  // namespace

boost::asio::awaitable<void> zp_fetch(CommandRequest request) {
  return zp_fetch_under(std::move(request), std::string(ZP_BASE_URL));
}

boost::asio::awaitable<void> zp_fetch_under(CommandRequest request, std::string base_url) {
  return zp_fetch_under(std::move(request), std::move(base_url), perform_zp_request);
}

boost::asio::awaitable<void> zp_fetch_under(CommandRequest request, std::string base_url,
                                            ZpExchangeFunction exchange) {
  CommandReply reply = std::move(request.reply);
  // The task is detached: an exception that left it would be lost, and the page's promise would
  // never settle. Once answered, the reply ignores this one.
  try {
    co_await answer(request, base_url, exchange, reply);
  } catch (const std::exception& failure) {
    reply.reject(internal_failure(failure.what()));
  } catch (...) {
    reply.reject(internal_failure("unknown exception"));
  }
}
