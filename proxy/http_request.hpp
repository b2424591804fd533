// An outgoing HTTP/1.1 request of the proxy's client: header checks and the exact head it writes.
#pragma once

#include "http_url.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;
  HttpUrl url;
  HttpHeaders headers;  // the caller's, in the order set
  std::optional<std::string> body;
};

// The product token sent as "User-Agent" when the caller gives none.
extern const std::string_view HTTP_CLIENT_USER_AGENT;

bool is_http_token(std::string_view text);
bool equals_ignoring_case(std::string_view a, std::string_view b);

// The first header that may not be sent, as "invalid header '<name>: <value>'".
std::optional<std::string> find_invalid_header(const HttpHeaders& headers);

// True when the caller's "transfer-encoding" names chunked last: the body then goes out chunked
// and no Content-Length is added.
bool is_chunked_request(const HttpRequest& request);

// Request line, Host, User-Agent and Accept unless given, the caller's headers, then
// accept-encoding and Content-Length where they apply, and the blank line.
std::string write_request_head(const HttpRequest& request);

// The body as it goes on the wire (chunked when is_chunked_request); empty without a body.
std::string frame_request_body(const HttpRequest& request);
