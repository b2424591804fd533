// Download destinations: the suggested name in the Downloads folder, never overwriting.
#include "downloads.hpp"

#include <gtest/gtest.h>

#include <set>

namespace {

struct Case {
  const char* name;
  const char* suggested;
  std::set<std::string> taken;
  const char* expected;
};

TEST(Downloads, PicksTheFirstFreeNameWithTheNumberBeforeTheExtension) {
  const Case cases[] = {
      {"free name", "Quilvo Accounting 2026-10.zip", {}, "/d/Quilvo Accounting 2026-10.zip"},
      {"taken once", "Quilvo Accounting 2026-10.zip", {"/d/Quilvo Accounting 2026-10.zip"},
       "/d/Quilvo Accounting 2026-10 (2).zip"},
      {"taken twice",
       "a.zip",
       {"/d/a.zip", "/d/a (2).zip"},
       "/d/a (3).zip"},
      {"only the last extension moves", "beleg.tar.gz", {"/d/beleg.tar.gz"}, "/d/beleg.tar (2).gz"},
      {"no extension", "README", {"/d/README"}, "/d/README (2)"},
      {"a leading dot is no extension", ".hidden", {"/d/.hidden"}, "/d/.hidden (2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto exists = [&](const std::string& path) { return c.taken.contains(path); };
    EXPECT_EQ(unique_download_path("/d", c.suggested, exists), c.expected);
  }
}

TEST(Downloads, KeepsThePagesNameInsideTheFolder) {
  EXPECT_EQ(safe_download_name("Quilvo Accounting 2026-10.zip"), "Quilvo Accounting 2026-10.zip");
  EXPECT_EQ(safe_download_name("../../.bashrc"), ".bashrc");
  EXPECT_EQ(safe_download_name("/etc/passwd"), "passwd");
  EXPECT_EQ(safe_download_name("a\\..\\b.zip"), "b.zip");
  EXPECT_EQ(safe_download_name(".."), "download");
  EXPECT_EQ(safe_download_name("dir/"), "download");
  EXPECT_EQ(safe_download_name(""), "download");
}

}  // namespace
