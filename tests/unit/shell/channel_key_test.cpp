// The channel key: Z85 text of 16 fresh random bytes.
#include "channel_key.hpp"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace {

TEST(Z85, EncodesTheReferenceVector) {
  constexpr std::array<std::uint8_t, 8> HELLO_WORLD = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(HELLO_WORLD), "HelloWorld");
  constexpr std::array<std::uint8_t, 4> ZEROS = {0, 0, 0, 0};
  EXPECT_EQ(z85_encode(ZEROS), "00000");
  constexpr std::array<std::uint8_t, 4> ONES = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(z85_encode(ONES), "%nSc0");
}

TEST(ChannelKey, IsTwentyZ85CharactersAndFreshEachTime) {
  std::set<std::string> keys;
  for (int i = 0; i < 64; ++i) {
    std::string key = make_channel_key();
    ASSERT_EQ(key.size(), 20u);
    // No quote or backslash can break out of the string literal that carries it in the page bridge.
    EXPECT_EQ(key.find_first_of("'\"\\`"), std::string::npos);
    keys.insert(key);
  }
  EXPECT_EQ(keys.size(), 64u);
}

TEST(ChannelKey, ComparesWholeKeysOnly) {
  EXPECT_TRUE(channel_keys_equal("abc", "abc"));
  EXPECT_FALSE(channel_keys_equal("abc", "abd"));
  EXPECT_FALSE(channel_keys_equal("abc", "ab"));
  EXPECT_FALSE(channel_keys_equal("", "a"));
}

}  // namespace
