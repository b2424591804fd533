// The response reader on whatever a server may send: status line, head, body framing (length,
// chunked, until the close) and gzip, arriving in pieces of any size.
//
// Input: one byte of settings (bit 0: the request was HEAD; the rest: the size of the pieces the
// server's bytes arrive in), then the server's bytes.
#include "fuzz_check.hpp"
#include "http_response.hpp"
#include "http_response_reader.hpp"
#include "utf8.hpp"
#include "zp_fetch_codec.hpp"

#include <boost/asio/error.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

// Small, so that a gzip bomb is cut quickly; the cut itself is what is checked.
constexpr std::size_t BODY_LIMIT = 256 * 1024;

class FixedSource final : public ByteSource {
 public:
  FixedSource(std::string_view bytes, std::size_t piece) : bytes_(bytes), piece_(piece) {}
  std::size_t read_some(char* data, std::size_t size, boost::system::error_code& ec) override {
    if (bytes_.empty()) {
      ec = boost::asio::error::eof;
      return 0;
    }
    std::size_t n = std::min({size, piece_, bytes_.size()});
    std::memcpy(data, bytes_.data(), n);
    bytes_.remove_prefix(n);
    ec = {};
    return n;
  }

 private:
  std::string_view bytes_;
  std::size_t piece_;
};

// An error text becomes the page's rejection: a JSON string, as the exchange makes it.
void check_error_text(const std::string& text) {
  FUZZ_REQUIRE(!text.empty());
  (void)nlohmann::json(utf8_lossy(text)).dump();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool head_request = data[0] & 1;
  const std::size_t piece = (data[0] >> 1) == 0 ? SIZE_MAX : (data[0] >> 1);
  FixedSource source(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), piece);

  HttpResponseReader reader(source);
  auto head = reader.read_head();
  if (!head) return check_error_text(head.error().message), 0;
  FUZZ_REQUIRE(head->status >= 100 && head->status <= 999);
  FUZZ_REQUIRE(head->headers.size() <= HTTP_MAX_HEADER_FIELDS);

  auto plan = plan_body(head.value(), head_request);
  if (!plan) return check_error_text(plan.error().message), 0;
  auto body = reader.read_body(plan.value(), BODY_LIMIT);
  if (!body) return check_error_text(body.error().message), 0;
  FUZZ_REQUIRE(body->size() % 4 == 0 && body->size() <= (BODY_LIMIT + 2) / 3 * 4);

  ZpFetchResponse response;
  response.status = head->status;
  response.headers = build_header_map(head.value(), plan->gzip);
  for (const auto& [name, value] : response.headers)
    FUZZ_REQUIRE(std::none_of(value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n'; }));
  response.body = std::move(body).value();
  // The page receives this text; it must be one JSON object whatever the server sent.
  auto reply = nlohmann::json::parse(serialize_zp_fetch_response(std::move(response)), nullptr, false);
  FUZZ_REQUIRE(reply.is_object() && reply.size() == 3);
  return 0;
}
