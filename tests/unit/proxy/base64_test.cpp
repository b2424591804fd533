// The pair-table Base64 encoder against OpenSSL's, whole and fed in pieces.
#include "base64.hpp"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <random>

namespace {

std::string reference(std::string_view bytes) {
  // EVP_EncodeBlock writes 4 characters for each started 3 bytes plus a closing NUL, so 5 bytes
  // need 4 × 2 + 1 = 9; the string is then cut to the count it returns.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

TEST(Base64, MatchesOpenSslForEveryLengthAndEverySplit) {
  std::mt19937 random(7);
  std::string bytes(300, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  for (std::size_t length = 0; length <= bytes.size(); ++length) {
    std::string_view data(bytes.data(), length);
    SCOPED_TRACE(length);
    ASSERT_EQ(encode_base64(data), reference(data));
    // Pieces of 1, 2, 4, 7 and 64 bytes make the encoder carry leftover bytes across writes that
    // do not end on a 3-byte boundary.
    for (std::size_t piece : {1u, 2u, 4u, 7u, 64u}) {
      Base64Encoder encoder;
      for (std::size_t at = 0; at < length; at += piece) encoder.write(data.substr(at, piece));
      ASSERT_EQ(std::move(encoder).finish(), reference(data)) << "pieces of " << piece;
    }
  }
  EXPECT_EQ(encode_base64("\xFB\xFF"), "+/8=");
}

}  // namespace
