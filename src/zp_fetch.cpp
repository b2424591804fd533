// zp_fetch (stand-in until the proxy lands): answers every call with an error.
#include "zp_fetch.hpp"

boost::asio::awaitable<void> zp_fetch(CommandRequest request) {
  request.reply.reject("zp_fetch is not available in this build");
  co_return;
}
