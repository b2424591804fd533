// A scripted HTTP server on 127.0.0.1 for the proxy's tests (plain or TLS): it records exactly
// the bytes of each request it receives and answers each connection with the next scripted reply.
#pragma once

#include "test_certificates.hpp"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct ReceivedRequest {
  std::string head;  // request line and header lines, up to and including the blank line
  std::string body;  // the body bytes as sent (chunk framing included)
};

class TestServer {
 public:
  // Plain HTTP without certificates, TLS with them; on a free port unless one is given.
  explicit TestServer(const TestCertificates* tls = nullptr, std::uint16_t port = 0);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // One reply per connection, in order; the last one answers every connection after it.
  void answer(std::vector<std::string> replies);
  void answer(std::string reply) { answer(std::vector<std::string>{std::move(reply)}); }

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" or "https://…", followed by path.
  std::string url(std::string_view path = "/") const;
  std::vector<ReceivedRequest> received();
  int connections() const { return connections_.load(); }

 private:
  void serve();
  void handle(int fd);

  const TestCertificates* tls_;
  void* tls_context_ = nullptr;  // SSL_CTX*
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::mutex mutex_;
  std::vector<std::string> replies_;
  std::size_t next_reply_ = 0;
  std::vector<ReceivedRequest> received_;
  std::thread thread_;
};

// A server on 127.0.0.1 that takes every connection and never says a word (nor answers a TLS
// handshake) until it is closed; then each connection ends.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" or "https://…" followed by path (the server speaks neither).
  std::string url(std::string_view scheme, std::string_view path = "/") const;
  int connections() const { return connections_.load(); }
  // Ends every connection taken so far and every one after.
  void close();

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<int> connections_{0};
  std::mutex mutex_;
  std::vector<int> taken_;
  bool closed_ = false;
  std::thread thread_;
};

// A listening socket on 127.0.0.1 (on a free port when port is 0); connections wait in its queue
// until someone accepts them. Throws when the port cannot be had.
int listen_on_loopback(std::uint16_t port);

// "HTTP/1.1 <status line>\r\n", the header lines given and a Content-Length for the body.
std::string http_reply(std::string_view status_line, std::vector<std::string> headers,
                       std::string_view body);
