/*
 * Tests that utf8_lossy, is_valid_utf8 and make_utf8_lossy agree. Each byte of an overlong,
 * surrogate or above-U+10FFFF sequence becomes its own U+FFFD, written EF BF BD, while a valid
 * sequence that is cut short becomes one.
 */
#include "utf8.hpp"

#include <gtest/gtest.h>

TEST(Utf8, InvalidSequencesBecomeReplacementCharacters) {
  const std::string R = "\xEF\xBF\xBD";
  struct Case {
    std::string input;
    std::string output;
  };
  const Case cases[] = {
      {"plain ascii text, long enough for the word loop", "plain ascii text, long enough for the word loop"},
      {"Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x93 \xF0\x9F\x98\x80", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x93 \xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a" + R + "b"},
      {"\xC0\xAF", R + R},                   // overlong "/"
      {"\xE0\x80\xAF", R + R + R},           // overlong, three bytes
      {"\xED\xA0\x80", R + R + R},           // surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},   // past U+10FFFF
      {"\xE2\x82", R},                       // cut short at the end: one maximal subsequence
      {"\xE2\x82x", R + "x"},
      {"\xF0\x9F\x98", R},
      {"12345678\x80" "12345678", "12345678" + R + "12345678"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(utf8_lossy(c.input), c.output);
    // Input counts as valid exactly when the lossy copy equals it, which ties the checker to the
    // converter.
    EXPECT_EQ(is_valid_utf8(c.input), c.input == c.output);
    std::vector<std::uint8_t> bytes(c.input.begin(), c.input.end());
    make_utf8_lossy(bytes);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.output);
  }
}
