// Streaming gzip decoding (zlib) into a byte string that stops growing at a limit.
#pragma once

#include "result.hpp"

#include <zlib.h>

#include <cstddef>
#include <string>
#include <string_view>

class GzipDecoder {
 public:
  GzipDecoder();
  ~GzipDecoder();
  GzipDecoder(const GzipDecoder&) = delete;
  GzipDecoder& operator=(const GzipDecoder&) = delete;

  // Decodes input onto out until out holds limit bytes; members that follow one another are
  // decoded in turn. Returns true once the limit is reached.
  Result<bool> decode(std::string_view input, std::string& out, std::size_t limit);
  // An error when the input ended inside a gzip member.
  Result<> finish() const;

 private:
  z_stream stream_{};
  bool inside_member_ = false;
};
