// One connection of the proxy's HTTP client: resolve, connect with a time-out per address,
// Nagle off, TLS verified against the built-in roots for https with a time-out of its own.
#pragma once

#include "byte_source.hpp"
#include "http_url.hpp"
#include "result.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

// How long setting up a connection may take before it is given up.
struct ConnectionTimeouts {
  std::chrono::milliseconds connect;    // per address
  std::chrono::milliseconds handshake;  // the TLS handshake, once connected
};

class HttpConnection final : public ByteSource {
 public:
  // The error text is the failure's kind, detail and cause ("Connection Failed: …"), without
  // the URL in front.
  static Result<std::unique_ptr<HttpConnection>> open(const HttpUrl& url, const ConnectionTimeouts& timeouts);

  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  void write(std::string_view bytes, boost::system::error_code& ec);
  // A TLS peer that ends without a close notification reads as a plain end of stream; a body
  // whose length was announced still notices the missing bytes.
  std::size_t read_some(char* data, std::size_t size, boost::system::error_code& ec) override;

 private:
  HttpConnection() = default;

  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_{io_};
  std::optional<boost::asio::ssl::stream<boost::asio::ip::tcp::socket&>> tls_;
};
