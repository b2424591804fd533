// The scripted test server: blocking sockets on one thread, one connection at a time.
#include "test_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <strings.h>

namespace {

// Reads from a plain or TLS connection.
struct Channel {
  // ssl is null on a plain connection, and then fd is read and written directly with recv and
  // send.
  int fd;
  SSL* ssl;
  // Returns the byte count, 0 at end of stream or a negative value on failure; callers stop on
  // anything not positive.
  long read(char* data, std::size_t size) {
    if (ssl) return SSL_read(ssl, data, static_cast<int>(size));
    return ::recv(fd, data, size, 0);
  }
  // Loops because SSL_write and send may take fewer bytes than offered; a call returning zero or
  // less gives false, with part of the bytes possibly already sent.
  bool write(std::string_view bytes) {
    while (!bytes.empty()) {
      // TLS writes offer at most 1 MiB per call so the size fits SSL_write's int, and MSG_NOSIGNAL
      // keeps a closed peer from raising SIGPIPE.
      long n = ssl ? SSL_write(ssl, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)))
                   : ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
};

// The value of a header in a raw head, letter case ignored.
std::optional<std::string> header_value(const std::string& head, const char* name) {
  // Starts after the first CRLF so the request line is never read as a header.
  std::size_t line = head.find("\r\n");
  while (line != std::string::npos && line + 2 < head.size()) {
    std::size_t start = line + 2;
    std::size_t end = head.find("\r\n", start);
    // When no later CRLF exists, end is npos and substr takes the rest of head; the next pass then
    // ends the loop.
    std::string text = head.substr(start, end - start);
    std::size_t colon = text.find(':');
    // The colon must sit exactly at the name's length: for "content-length" (14 letters) it must
    // be at index 14, so "content-length-x: 1" does not match.
    if (colon != std::string::npos && colon == std::strlen(name) &&
        strncasecmp(text.c_str(), name, colon) == 0) {
      // Only spaces after the colon are skipped, so trailing spaces stay, and an empty value gives
      // "".
      std::size_t value = text.find_first_not_of(' ', colon + 1);
      return value == std::string::npos ? "" : text.substr(value);
    }
    line = end;
  }
  return std::nullopt;
}

}  // namespace

int listen_on_loopback(std::uint16_t port) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  // SO_REUSEADDR lets a fixed port be bound again while earlier connections on it linger in
  // TIME_WAIT.
  int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 16) != 0) {
    // errno is copied before close, which may change it.
    std::string failure = std::strerror(errno);
    ::close(listener);
    throw std::runtime_error("test server: cannot listen: " + failure);
  }
  return listener;
}

TestServer::TestServer(const TestCertificates* tls, std::uint16_t port) : tls_(tls) {
  // SIGPIPE is ignored for the whole process, so a write to a client that has gone fails with an
  // error instead of ending the test run.
  std::signal(SIGPIPE, SIG_IGN);
  if (tls_) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    BIO* cert_bio = BIO_new_mem_buf(tls_->server_cert_pem.data(), static_cast<int>(tls_->server_cert_pem.size()));
    X509* cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
    BIO* key_bio = BIO_new_mem_buf(tls_->server_key_pem.data(), static_cast<int>(tls_->server_key_pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
    if (!cert || !key || SSL_CTX_use_certificate(context, cert) != 1 ||
        SSL_CTX_use_PrivateKey(context, key) != 1)
      throw std::runtime_error("test server: certificate not usable");
    // The context holds its own references to the certificate and key, so the local ones are
    // released here.
    X509_free(cert);
    EVP_PKEY_free(key);
    BIO_free(cert_bio);
    BIO_free(key_bio);
    tls_context_ = context;
  }
  listener_ = listen_on_loopback(port);
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  // The port actually bound, which differs from the argument when that was 0.
  port_ = ntohs(address.sin_port);
  // Started last, once listener_, port_ and tls_context_ are set, because serve reads them.
  thread_ = std::thread([this] { serve(); });
}

TestServer::~TestServer() {
  // Set before shutdown so that serve, woken by the failing accept, leaves its loop; join comes
  // before close so the descriptor stays valid while serve may still use it.
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  thread_.join();
  ::close(listener_);
  if (tls_context_) SSL_CTX_free(static_cast<SSL_CTX*>(tls_context_));
}

// Resets next_reply_, so a new script starts from its first reply.
void TestServer::answer(std::vector<std::string> replies) {
  std::lock_guard lock(mutex_);
  replies_ = std::move(replies);
  next_reply_ = 0;
}

std::string TestServer::url(std::string_view path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
         std::string(path);
}

std::vector<ReceivedRequest> TestServer::received() {
  std::lock_guard lock(mutex_);
  return received_;
}

void TestServer::serve() {
  while (!stopping_) {
    int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    // Counted before handling, so a connection whose TLS handshake fails still counts.
    ++connections_;
    handle(fd);
    ::close(fd);
  }
}

void TestServer::handle(int fd) {
  SSL* ssl = nullptr;
  if (tls_context_) {
    ssl = SSL_new(static_cast<SSL_CTX*>(tls_context_));
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) != 1) {
      SSL_free(ssl);
      return;
    }
  }
  Channel channel{fd, ssl};

  // The head, then a body by its Content-Length or its chunked framing.
  std::string data;
  char buffer[16384];
  std::size_t head_end;
  // An end of stream before the blank line leaves head_end at npos; the connection then closes
  // with nothing recorded and no reply used.
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    long n = channel.read(buffer, sizeof buffer);
    if (n <= 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  if (head_end != std::string::npos) {
    ReceivedRequest request{data.substr(0, head_end + 4), data.substr(head_end + 4)};
    // With "Content-Length: 3" and body "ab" this gives false and one more read; a chunked body
    // ends at "0\r\n\r\n"; with neither header the request has no body.
    auto complete = [&request] {
      if (auto length = header_value(request.head, "content-length"))
        return request.body.size() >= std::stoul(*length);
      if (auto coding = header_value(request.head, "transfer-encoding"); coding && *coding == "chunked")
        return request.body.find("0\r\n\r\n") != std::string::npos;
      return true;
    };
    while (!complete()) {
      long n = channel.read(buffer, sizeof buffer);
      if (n <= 0) break;
      request.body.append(buffer, static_cast<std::size_t>(n));
    }
    std::string reply;
    {
      std::lock_guard lock(mutex_);
      received_.push_back(std::move(request));
      if (!replies_.empty()) {
        // Once the script is used up the last reply repeats: with two replies, the third and later
        // connections get the second. With no script, reply stays empty and nothing is written.
        reply = replies_[std::min(next_reply_, replies_.size() - 1)];
        ++next_reply_;
      }
    }
    // Written outside the lock so a slow client never blocks answer or received on the test
    // thread.
    channel.write(reply);
  }
  if (ssl) {
    SSL_shutdown(ssl);
    SSL_free(ssl);
  }
}

SilentServer::SilentServer() : listener_(listen_on_loopback(0)) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] {
    for (;;) {
      int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      // Connections accepted after close() end at once; earlier ones are held in taken_, never
      // read or written.
      ++connections_;
      std::lock_guard lock(mutex_);
      if (closed_) ::close(fd);
      else taken_.push_back(fd);
    }
  });
}

SilentServer::~SilentServer() {
  // Ends every held connection before the listener is shut and the thread joined.
  close();
  ::shutdown(listener_, SHUT_RDWR);
  thread_.join();
  ::close(listener_);
}

std::string SilentServer::url(std::string_view scheme, std::string_view path) const {
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void SilentServer::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (int fd : taken_) ::close(fd);
  taken_.clear();
}

std::string http_reply(std::string_view status_line, std::vector<std::string> headers,
                       std::string_view body) {
  std::string reply = "HTTP/1.1 " + std::string(status_line) + "\r\n";
  for (const auto& header : headers) reply.append(header).append("\r\n");
  // Content-Length always comes from the body: status "404 Not Found" with body "nope" gives
  // "HTTP/1.1 404 Not Found\r\n", the header lines, then "Content-Length: 4\r\n\r\nnope".
  reply.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n\r\n");
  reply.append(body);
  return reply;
}
