// Reads one response from a connection: the head within its limits, then the body through
// chunked and gzip decoding, stopping at a byte limit.
#pragma once

#include "byte_source.hpp"
#include "http_response.hpp"
#include "result.hpp"

#include <cstddef>
#include <string>
#include <string_view>

class HttpResponseReader {
 public:
  explicit HttpResponseReader(ByteSource& source) : source_(source) {}

  // The final head (interim 1xx heads are skipped). The error text names the failure's kind
  // ("Network Error: …", "Bad Status: …", "Bad Header: …"), without the URL.
  Result<HttpResponseHead> read_head();

  // The decoded body in Base64, cut without error at limit decoded bytes; the rest stays unread.
  // The error text is the read failure's own.
  Result<std::string> read_body(const BodyPlan& plan, std::size_t limit);

 private:
  enum class LineEnd { Line, TooLong, Failed };
  LineEnd read_line(std::string& line, boost::system::error_code& ec);
  bool fill(boost::system::error_code& ec);

  std::string_view data() const { return std::string_view(buffer_.data(), end_); }

  ByteSource& source_;
  std::string buffer_;     // storage; bytes from start_ to end_ are read but not yet taken
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};
