/*
 * Tests parse_semver against the semantic-version grammar: three dot-separated numbers without
 * leading zeros, then an optional pre-release after "-" and build metadata after "+", each made of
 * non-empty ASCII alphanumeric-and-hyphen identifiers. Numeric pre-release identifiers may not
 * have leading zeros, but build identifiers may ("001"). Each number must fit in 64 bits, so
 * 18446744073709551615 parses and the next value up fails. The message of a refusal must contain
 * the input text.
 */
#include "semver.hpp"

#include <gtest/gtest.h>

TEST(SemVer, ParsesValidVersions) {
  struct Case {
    std::string_view text;
    SemVer version;
  };
  const Case cases[] = {
      {"1.0.0", {1, 0, 0, "", ""}},
      {"0.0.0", {0, 0, 0, "", ""}},
      {"10.20.30", {10, 20, 30, "", ""}},
      {"1.0.0-alpha", {1, 0, 0, "alpha", ""}},
      {"1.0.0-alpha.1.0a.x-y", {1, 0, 0, "alpha.1.0a.x-y", ""}},
      {"1.0.0-0.3.7", {1, 0, 0, "0.3.7", ""}},
      {"1.0.0+001.exp-sha.5114f85", {1, 0, 0, "", "001.exp-sha.5114f85"}},
      {"1.0.0-rc.1+build.1", {1, 0, 0, "rc.1", "build.1"}},
      {"1.0.0-a-b--c+x-y", {1, 0, 0, "a-b--c", "x-y"}},
      {"18446744073709551615.0.0", {18446744073709551615ULL, 0, 0, "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<SemVer> parsed = parse_semver(c.text);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ(parsed.value(), c.version);
  }
}

TEST(SemVer, RejectsInvalidVersions) {
  for (std::string_view text : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.00.0", "1.0.01", "1.0.0-", "1.0.0+", "1.0.0-+b",
                                "1.0.0-01", "1.0.0-a..b", "1.0.0-a.", "1.0.0+a..b", "1.0.0-ä", "v1.0.0", " 1.0.0",
                                "1.0.0 ", "1.-1.0", "1.+1.0", "a.b.c", "1..0", "1.0.0+b+c", "18446744073709551616.0.0"}) {
    SCOPED_TRACE(text);
    Result<SemVer> parsed = parse_semver(text);
    ASSERT_FALSE(parsed.ok());
    EXPECT_NE(parsed.error().message.find(std::string(text)), std::string::npos);
  }
}
