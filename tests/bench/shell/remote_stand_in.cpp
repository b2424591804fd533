// The remote service for the page benchmarks (tests/bench/page-fetch.sh): a local TLS server with the
// e2e build's "localhost" certificate, on the port the e2e build's proxy goes to, answering every
// connection with one body. Once it listens it prints the body's length and byte sum, which the
// page's copy must match, then serves until stdin closes.
//   remote_stand_in <port> <tls folder> binary|gzip|small|engine
// "engine" serves the binary body also over plain HTTP on a free port, which it prints third, for
// the shell's own pages to fetch directly (the engine's own loading, without the add-on).
#include "test_gzip.hpp"
#include "test_server.hpp"

#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Bytes that cover all 256 values and do not compress.
std::string binary_body(std::size_t size) {
  std::string body(size, '\0');
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 2654435761u) >> 13);
  return body;
}

// JSON-like records, as a remote function answers: compresses about tenfold.
std::string text_body(std::size_t size) {
  std::string body;
  body.reserve(size + 128);
  for (std::size_t i = 0; body.size() < size; ++i) {
    body += "{\"id\":" + std::to_string(i) + ",\"name\":\"Beleg " + std::to_string(i * 7919 % 100000) +
            "\",\"betrag\":" + std::to_string(i * 104729 % 1000000) + ",\"monat\":\"2026-" +
            std::to_string(1 + i % 12) + "\"},\n";
  }
  body.resize(size);
  return body;
}

std::uint64_t byte_sum(const std::string& body) {
  std::uint64_t sum = 0;
  for (unsigned char c : body) sum += c;
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: remote_stand_in <port> <tls folder> binary|gzip|small|engine\n";
    return 64;
  }
  const std::string dir = argv[2];
  const std::string kind = argv[3];
  TestCertificates certificate{read_file(dir + "/roots/quilvo-e2e-root.crt"), read_file(dir + "/server.crt"),
                               read_file(dir + "/server.key")};
  TestServer server(&certificate, static_cast<std::uint16_t>(std::stoi(argv[1])));

  std::string body;
  std::optional<TestServer> plain;
  std::string plain_port;
  if (kind == "binary" || kind == "engine") {
    body = binary_body(std::size_t{64} << 20);
    server.answer(http_reply("200 OK", {"Content-Type: application/octet-stream"}, body));
    if (kind == "engine") {
      plain.emplace();
      plain->answer(http_reply("200 OK", {"Content-Type: application/octet-stream",
                                         "Access-Control-Allow-Origin: quilvo://localhost"}, body));
      plain_port = " " + std::to_string(plain->port());
    }
  } else if (kind == "gzip") {
    body = text_body(std::size_t{32} << 20);
    server.answer(http_reply("200 OK", {"Content-Type: application/json", "Content-Encoding: gzip"}, gzip(body)));
  } else {
    body = binary_body(1024);
    server.answer(http_reply("200 OK", {"Content-Type: application/octet-stream"}, body));
  }
  std::cout << body.size() << " " << byte_sum(body) << plain_port << std::endl;
  body = {};
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
