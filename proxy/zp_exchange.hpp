// The proxied HTTP exchange: one request of the page carried out by a fresh HTTP/1.1 client on
// a blocking thread, answered as a ZpFetchResponse or one error text.
#pragma once

#include "result.hpp"
#include "zp_fetch_records.hpp"

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>

// The most bytes of a (decoded) response body that are read; the rest is dropped without error.
inline constexpr std::size_t ZP_MAX_BODY_BYTES = 67'108'864;

// The request moved from the zp_fetch task to the blocking thread; consumed by one run.
struct ZpRequestJob {
  std::string method;
  std::string url;
  std::optional<std::string> body;
  std::optional<std::map<std::string, std::string>> headers;
};

struct HttpClientSettings {
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(30);  // per address
  // A server that takes the connection and then never answers the handshake is given up like
  // one that never takes it.
  std::chrono::milliseconds handshake_timeout = std::chrono::seconds(30);
};

// Blocks the calling thread for the whole exchange; never call it on the event loop or a worker.
Result<ZpFetchResponse> perform_zp_request(ZpRequestJob job);
Result<ZpFetchResponse> perform_zp_request(ZpRequestJob job, const HttpClientSettings& settings);
