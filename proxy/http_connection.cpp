// Name resolution, connecting with a time-out and the TLS handshake.
#include "http_connection.hpp"

#include "zp_tls.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <string>

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// Formats a time-out for error texts in whole seconds when it divides evenly, e.g. 5000 ms gives
// "5 s", and otherwise in milliseconds, e.g. 2500 ms gives "2500 ms".
std::string seconds_text(std::chrono::milliseconds timeout) {
  auto ms = timeout.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// Runs one asynchronous step on io until it completes or timeout passes; on time-out the socket is
// closed, which ends the step with an error, and timed_out says why.
template <typename Start>
boost::system::error_code with_deadline(asio::io_context& io, tcp::socket& socket,
                                        std::chrono::milliseconds timeout, bool& timed_out, Start start) {
  // would_block is only a starting value; the completion handler overwrites it with the step's
  // real outcome before io.run returns.
  boost::system::error_code result = asio::error::would_block;
  asio::steady_timer timer(io, timeout);
  timed_out = false;
  // The handler cancels the timer, so io.run has no pending work left and returns as soon as the
  // step finishes.
  start([&](boost::system::error_code ec) {
    result = ec;
    timer.cancel();
  });
  timer.async_wait([&](boost::system::error_code ec) {
    // A cancelled wait means the step finished first; it reports an error code and must leave the
    // socket open.
    if (ec) return;
    timed_out = true;
    boost::system::error_code ignored;
    socket.close(ignored);
  });
  // Each earlier run left io stopped, so without restart this run would return at once and result
  // would still be would_block.
  io.restart();
  io.run();
  return result;
}

// Connects to one address, giving up after timeout.
boost::system::error_code connect_one(asio::io_context& io, tcp::socket& socket,
                                      const tcp::endpoint& endpoint,
                                      std::chrono::milliseconds timeout, bool& timed_out) {
  boost::system::error_code ec;
  // Closing first lets the same socket be reused for the next address after a failed attempt; open
  // then picks the endpoint's own protocol, IPv4 or IPv6.
  socket.close();
  socket.open(endpoint.protocol(), ec);
  if (ec) return ec;
  return with_deadline(io, socket, timeout, timed_out, [&](auto done) { socket.async_connect(endpoint, done); });
}

// The TLS handshake, given up after timeout like a connect.
boost::system::error_code handshake(asio::io_context& io, tcp::socket& socket,
                                    asio::ssl::stream<tcp::socket&>& tls,
                                    std::chrono::milliseconds timeout, bool& timed_out) {
  // The time-out closes the underlying socket, not the TLS stream, which ends the handshake's
  // pending read or write with an error.
  return with_deadline(io, socket, timeout, timed_out,
                       [&](auto done) { tls.async_handshake(asio::ssl::stream_base::client, done); });
}

std::string tls_failure(SSL* ssl, const boost::system::error_code& ec) {
  std::string text = "Connection Failed: tls handshake failed";
  // A certificate verification failure is more specific than the handshake's error code, so it is
  // reported in preference whenever it is set.
  long verify = SSL_get_verify_result(ssl);
  if (verify != X509_V_OK) return text + ": " + X509_verify_cert_error_string(verify);
  return text + ": " + ec.message();
}

}  // namespace

Result<std::unique_ptr<HttpConnection>> HttpConnection::open(const HttpUrl& url,
                                                             const ConnectionTimeouts& timeouts) {
  std::unique_ptr<HttpConnection> connection(new HttpConnection());
  const std::string host = url.bare_host();
  const std::string port = std::to_string(url.effective_port());

  boost::system::error_code ec;
  tcp::resolver resolver(connection->io_);
  // Resolution runs synchronously and is not bounded by either of the two time-outs.
  auto addresses = resolver.resolve(host, port, ec);
  if (ec) return make_error("Dns Failed: resolve dns name '" + host + ":" + port + "': " + ec.message());
  if (addresses.empty()) return make_error("Dns Failed: no address for dns name '" + host + "'");

  std::string last_failure;
  bool connected = false;
  // Addresses are tried in the resolver's order and the first success wins; only the last
  // failure's reason reaches the error text.
  for (const auto& entry : addresses) {
    bool timed_out = false;
    ec = connect_one(connection->io_, connection->socket_, entry.endpoint(), timeouts.connect, timed_out);
    if (!ec) {
      connected = true;
      break;
    }
    last_failure = timed_out ? "timed out after " + seconds_text(timeouts.connect) : ec.message();
  }
  if (!connected) return make_error("Connection Failed: tcp connect error: " + last_failure);
  // A failure to turn off Nagle is not treated as an error, since ec is not checked after this
  // call.
  connection->socket_.set_option(tcp::no_delay(true), ec);

  if (url.scheme == "https") {
    // The TLS stream holds socket_ by reference; tls_ is declared after socket_, so it is
    // destroyed first.
    auto& tls = connection->tls_.emplace(connection->socket_, zp_tls_context());
    SSL* ssl = tls.native_handle();
    boost::system::error_code address_ec;
    // A host that parses as an IP address gets no SNI and is verified against the certificate's IP
    // entries, while a name gets both SNI and host name verification.
    asio::ip::make_address(host, address_ec);
    if (address_ec) {
      SSL_set_tlsext_host_name(ssl, host.c_str());
      SSL_set1_host(ssl, host.c_str());
    } else {
      X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str());
    }
    bool timed_out = false;
    // timed_out is checked before ec because a time-out also leaves an error in ec from the closed
    // socket.
    ec = handshake(connection->io_, connection->socket_, tls, timeouts.handshake, timed_out);
    if (timed_out)
      return make_error("Connection Failed: tls handshake failed: timed out after " + seconds_text(timeouts.handshake));
    if (ec) return make_error(tls_failure(ssl, ec));
  }
  return connection;
}

void HttpConnection::write(std::string_view bytes, boost::system::error_code& ec) {
  auto buffer = asio::buffer(bytes.data(), bytes.size());
  // Writes go through TLS when it was set up for https, and straight to the socket otherwise;
  // asio::write keeps going until every byte is sent or an error occurs.
  if (tls_) asio::write(*tls_, buffer, ec);
  else asio::write(socket_, buffer, ec);
}

std::size_t HttpConnection::read_some(char* data, std::size_t size, boost::system::error_code& ec) {
  auto buffer = asio::buffer(data, size);
  if (!tls_) return socket_.read_some(buffer, ec);
  std::size_t n = tls_->read_some(buffer, ec);
  // stream_truncated means the peer closed without a TLS close notification; reporting it as eof
  // lets a body that runs until the close end normally.
  if (ec == asio::ssl::error::stream_truncated) ec = asio::error::eof;
  return n;
}
