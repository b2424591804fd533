// The page command zp_fetch: a page's request for a function of the remote service, proxied over
// HTTPS on the task runtime.
#pragma once

#include "command_request.hpp"
#include "zp_exchange.hpp"

#include <boost/asio/awaitable.hpp>

#include <string>

// One task per call: decodes the arguments, checks the target, runs the exchange on the blocking
// pool and answers through request.reply exactly once, even when something in it throws.
boost::asio::awaitable<void> zp_fetch(CommandRequest request);

// What carries out the exchange on the blocking thread.
using ZpExchangeFunction = Result<ZpFetchResponse> (*)(ZpRequestJob job);

// zp_fetch with the allowed base URL and the exchange given, so tests can aim it at a server of
// their own or make the exchange fail in ways a server cannot.
boost::asio::awaitable<void> zp_fetch_under(CommandRequest request, std::string base_url,
                                            ZpExchangeFunction exchange = perform_zp_request);
