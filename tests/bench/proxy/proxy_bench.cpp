// Benchmark of the proxied exchange with a 64 MiB body: "serve" runs a local server in its own
// process; "fetch" runs perform_zp_request and the reply serialisation once and reports its time
// and peak memory, so the server's copy of the body is not counted.
#include "test_certificates.hpp"
#include "test_server.hpp"
#include "zp_exchange.hpp"
#include "zp_fetch_codec.hpp"
#include "zp_tls.hpp"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// serve <plain|tls> <root.pem to write>: prints the server's URL, serves until stdin closes.
int serve(bool tls, const std::string& root_path) {
  TestCertificates certificates = make_test_certificates();
  std::ofstream(root_path) << certificates.root_pem;
  std::string body(ZP_MAX_BODY_BYTES, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 2654435761u) >> 13);
  TestServer server(tls ? &certificates : nullptr);
  server.answer(http_reply("200 OK", {"Content-Type: application/octet-stream"}, body));
  body.clear();
  body.shrink_to_fit();
  std::cout << server.url("/api/blob") << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}

// fetch <url> <root.pem>: one exchange; prints "<seconds> <peak RSS bytes> <reply bytes>".
int fetch(const std::string& url, const std::string& root_path) {
  std::stringstream root;
  root << std::ifstream(root_path).rdbuf();
  if (url.starts_with("https:") && !trust_additional_root_certificate(root.str()).ok()) return 2;
  (void)zp_tls_context();  // built once per process in the app too; not part of one exchange

  auto start = std::chrono::steady_clock::now();
  auto result = perform_zp_request(ZpRequestJob{"GET", url, std::nullopt, std::nullopt});
  if (!result) {
    std::cerr << result.error().message << "\n";
    return 1;
  }
  std::string reply = serialize_zp_fetch_response(std::move(result.value()));
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%.4f %ld %zu\n", seconds, usage.ru_maxrss * 1024L, reply.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "serve" && argc == 4) return serve(std::string(argv[2]) == "tls", argv[3]);
  if (mode == "fetch" && argc == 4) return fetch(argv[2], argv[3]);
  std::cerr << "usage: proxy_bench serve <plain|tls> <root.pem> | fetch <url> <root.pem>\n";
  return 64;
}
