// Streaming gzip decoding (zlib): input in, decoded pieces out, members one after another.
#pragma once

#include "result.hpp"

#include <zlib.h>

#include <functional>
#include <memory>
#include <string_view>

class GzipDecoder {
 public:
  // Receives each decoded piece; returns false to stop decoding (the caller has enough).
  using Emit = std::function<bool(std::string_view)>;

  GzipDecoder();
  ~GzipDecoder();
  GzipDecoder(const GzipDecoder&) = delete;
  GzipDecoder& operator=(const GzipDecoder&) = delete;

  // Decodes input; true when emit asked to stop.
  Result<bool> decode(std::string_view input, const Emit& emit);
  // An error when the input ended inside a gzip member.
  Result<> finish() const;

 private:
  z_stream stream_{};
  std::unique_ptr<char[]> window_;
  bool inside_member_ = false;
};
