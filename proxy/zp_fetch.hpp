// The page command zp_fetch: a page's request for a function of the remote service, proxied over
// HTTPS on the task runtime.
#pragma once

#include "command_request.hpp"
#include "result.hpp"

#include <boost/asio/awaitable.hpp>

#include <string>

// One task per call: decodes the arguments, checks the target, runs the exchange on the blocking
// pool and answers through request.reply exactly once, even when something in it throws.
boost::asio::awaitable<void> zp_fetch(CommandRequest request);

// zp_fetch with the allowed base URL given, so tests can aim it at a server of their own.
boost::asio::awaitable<void> zp_fetch_under(CommandRequest request, std::string base_url);

// What carries out the exchange on the blocking thread: perform_zp_request, or in tests a fault
// that no server can cause.
struct ZpRequestJob;
struct ZpFetchResponse;
using ZpExchangeFunction = Result<ZpFetchResponse> (*)(ZpRequestJob job);
boost::asio::awaitable<void> zp_fetch_under(CommandRequest request, std::string base_url,
                                            ZpExchangeFunction exchange);
