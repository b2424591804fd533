// Base64 through OpenSSL's block encoder.
#include "base64.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <climits>

std::string encode_base64(std::string_view bytes) {
  std::string text;
  if (bytes.empty()) return text;
  text.resize(4 * ((bytes.size() + 2) / 3) + 1);  // the encoder writes a final NUL
  // The block encoder takes an int length; go in slices of whole 3-byte groups.
  constexpr std::size_t SLICE = (INT_MAX / 4 / 3) * 3;
  std::size_t written = 0;
  for (std::size_t offset = 0; offset < bytes.size(); offset += SLICE) {
    std::size_t n = std::min(SLICE, bytes.size() - offset);
    written += static_cast<std::size_t>(
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data() + written),
                        reinterpret_cast<const unsigned char*>(bytes.data() + offset),
                        static_cast<int>(n)));
  }
  text.resize(written);
  return text;
}
