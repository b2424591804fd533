// Base64 with the standard alphabet and "=" padding, also fed piece by piece as a body arrives.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Encodes bytes as they come, so a body never has to be held whole before it is encoded.
class Base64Encoder {
 public:
  // Room for the text of this many bytes in all, so a known length is encoded without regrowing.
  void reserve(std::size_t total_bytes);
  void write(std::string_view bytes);
  std::size_t bytes_written() const { return bytes_; }
  // The text, with the last group padded.
  std::string finish() &&;

 private:
  std::string text_;
  unsigned char pending_[3] = {};  // bytes of a group not yet complete
  std::size_t pending_size_ = 0;
  std::size_t bytes_ = 0;
};

std::string encode_base64(std::string_view bytes);
