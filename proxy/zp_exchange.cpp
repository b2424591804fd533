// One proxied exchange: request building, redirects, the final response and its Base64 body.
#include "zp_exchange.hpp"

#include "fatal.hpp"
#include "http_connection.hpp"
#include "http_request.hpp"
#include "http_response_reader.hpp"

#include <algorithm>
#include <array>
#include <new>

namespace {

// At most four redirects are followed; a fifth redirect answer in a row is an error.
constexpr int MAX_REDIRECTS = 5;

// Page headers dropped before the first request, matched without regard to case, so "Host" or
// "CONTENT-LENGTH" are left out too; every other header name the page gives is sent on.
constexpr std::array<std::string_view, 2> PAGE_HEADERS_NOT_SENT = {"host", "content-length"};
// Headers not carried into a redirected request. The body never is either, because follow_redirect
// builds the next request with no body.
constexpr std::array<std::string_view, 3> HEADERS_NOT_REDIRECTED = {"content-length", "cookie",
                                                                    "authorization"};
// Compared with std::find, so a method matches only in exactly this case; a 307 or 308 answer to
// POST is handed back as the final response, not followed.
constexpr std::array<std::string_view, 4> METHODS_KEPT_ON_307 = {"GET", "HEAD", "OPTIONS", "TRACE"};

template <std::size_t N>
bool names_one_of(std::string_view name, const std::array<std::string_view, N>& names) {
  // Case-insensitive membership test shared by both header lists.
  return std::any_of(names.begin(), names.end(),
                     [name](std::string_view other) { return equals_ignoring_case(name, other); });
}

// Every transport error begins with the URL of the request that failed, so the page can see which
// hop of a redirect chain broke.
Error transport_error(const HttpUrl& url, const std::string& failure) {
  return make_error(url.text() + ": " + failure);
}

struct FinalResponse {
  HttpUrl url;
  bool head_request = false;  // the final request's method was HEAD: no body follows
  HttpResponseHead head;
  std::unique_ptr<HttpConnection> connection;
  // The reader reads from connection, so it is declared after it and is therefore destroyed before
  // it.
  std::unique_ptr<HttpResponseReader> reader;
};

// The next request after a redirect answer; nullopt when the answer is the final one.
Result<std::optional<HttpRequest>> follow_redirect(const HttpRequest& request,
                                                   const HttpResponseHead& head, int followed) {
  // Only 300 to 398 count as redirect answers here. Within that range the switch follows just 301,
  // 302, 303, 307 and 308; any other status, such as 304, comes back as the final answer.
  if (head.status < 300 || head.status > 398) return std::optional<HttpRequest>();
  // followed counts the redirects already taken: on passes 0 to 3 a redirect is followed, and on
  // pass 4 it is an error.
  if (followed == MAX_REDIRECTS - 1)
    return transport_error(request.url, "Too Many Redirects: reached max redirects (" +
                                            std::to_string(MAX_REDIRECTS) + ")");
  auto location = first_header(head, "location");
  // A redirect status without a Location header is not an error; it becomes the final answer.
  if (!location) return std::optional<HttpRequest>();
  auto target = resolve_http_url(request.url, *location);
  if (!target)
    return transport_error(request.url, "Bad URL: Bad redirection: " + std::string(*location));

  std::string method = request.method;
  switch (head.status) {
    case 301:
    case 302:
    case 303:
      // For example, a POST answered with 303 goes on as GET, while HEAD stays HEAD.
      if (method != "GET" && method != "HEAD") method = "GET";
      break;
    case 307:
    case 308:
      if (std::find(METHODS_KEPT_ON_307.begin(), METHODS_KEPT_ON_307.end(), method) ==
          METHODS_KEPT_ON_307.end())
        return std::optional<HttpRequest>();
      break;
    default:
      return std::optional<HttpRequest>();
  }
  HttpRequest next{std::move(method), std::move(target).value(), {}, std::nullopt};
  for (const auto& header : request.headers)
    if (!names_one_of(header.first, HEADERS_NOT_REDIRECTED)) next.headers.push_back(header);
  return std::optional<HttpRequest>(std::move(next));
}

// Sends the request and the redirects it leads to; returns the final answer's head with the
// connection its body is still to be read from.
Result<FinalResponse> send(HttpRequest request, const HttpClientSettings& settings) {
  for (int followed = 0;; ++followed) {
    // Runs on every pass, so headers copied into a redirected request are checked again.
    if (auto invalid = find_invalid_header(request.headers)) return make_error("Bad Header: " + *invalid);
    // A Location may resolve to any scheme, so this is checked before every connection, not only
    // the first one.
    if (!request.url.is_http_family())
      return transport_error(request.url, "Unknown Scheme: " + request.url.scheme);

    // Each pass opens a fresh connection. The previous pass's connection and reader are destroyed
    // when that pass ends.
    auto connection = HttpConnection::open(request.url, {settings.connect_timeout, settings.handshake_timeout});
    if (!connection) return transport_error(request.url, connection.error().message);
    boost::system::error_code ec;
    // The head and the framed body go out in one write.
    connection.value()->write(write_request_head(request) + frame_request_body(request), ec);
    if (ec) return transport_error(request.url, "Network Error: sending the request: " + ec.message());

    auto reader = std::make_unique<HttpResponseReader>(*connection.value());
    auto head = reader->read_head();
    if (!head) return transport_error(request.url, head.error().message);

    auto next = follow_redirect(request, head.value(), followed);
    if (!next) return next.error();
    if (!next.value())
      return FinalResponse{std::move(request.url), request.method == "HEAD", std::move(head).value(),
                           std::move(connection).value(), std::move(reader)};
    request = std::move(*next.value());
  }
}

Result<ZpFetchResponse> exchange(ZpRequestJob job, const HttpClientSettings& settings) {
  auto url = parse_http_url(job.url);
  if (!url) return make_error(job.url + ": Bad URL: " + url.error().message);
  // The method goes out unchanged, but only as a token: anything else would let the caller
  // write its own header lines past the header check.
  if (!is_http_token(job.method)) return make_error("Bad Method: invalid method '" + job.method + "'");

  HttpRequest request{std::move(job.method), std::move(url).value(), {}, std::move(job.body)};
  if (job.headers) {
    for (auto& [name, value] : *job.headers)
      if (!names_one_of(name, PAGE_HEADERS_NOT_SENT)) request.headers.emplace_back(name, std::move(value));
  }
  auto response = send(std::move(request), settings);
  if (!response) return response.error();
  FinalResponse& final_response = response.value();

  // The body plan depends on the final head and on whether that request was HEAD, because a HEAD
  // answer has no body.
  auto plan = plan_body(final_response.head, final_response.head_request);
  if (!plan) return transport_error(final_response.url, plan.error().message);
  // A body longer than ZP_MAX_BODY_BYTES is cut at the limit without an error.
  auto body = final_response.reader->read_body(plan.value(), ZP_MAX_BODY_BYTES);
  if (!body) return body.error();
  // The reader is released before its connection, so the connection closes before the reply is
  // built.
  final_response.reader.reset();
  final_response.connection.reset();

  ZpFetchResponse result;
  result.status = final_response.head.status;
  result.headers = build_header_map(final_response.head, plan->gzip);
  result.body = std::move(body).value();
  return result;
}

}  // namespace

Result<ZpFetchResponse> perform_zp_request(ZpRequestJob job) {
  // The default settings allow 30 seconds for the connect to each address and 30 seconds for the
  // TLS handshake.
  return perform_zp_request(std::move(job), HttpClientSettings{});
}

Result<ZpFetchResponse> perform_zp_request(ZpRequestJob job, const HttpClientSettings& settings) {
  try {
    return exchange(std::move(job), settings);
  } catch (const std::bad_alloc&) {
    fatal("memory allocation failed during a proxied exchange");
  } catch (const std::exception& e) {
    return make_error(e.what());
  }
}
