// Download destinations: the suggested name in the Downloads folder, never overwriting.
#include "downloads.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

namespace {

// taken is the set of paths the fake existence check reports, standing in for the file system.
struct Case {
  const char* name;
  const char* suggested;
  std::set<std::string> taken;
  const char* expected;
};

TEST(Downloads, PicksTheFirstFreeNameWithTheNumberBeforeTheExtension) {
  // "a.zip" with a.zip and "a (2).zip" taken tries 2, then 3; the number goes before the last
  // extension, and a leading dot starts no extension.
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

std::string repeat(std::string_view unit, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += unit;
  return text;
}

// A name longer than a file system takes loses the end of its stem, between two characters, and
// keeps its extension; with its number and the partial suffix it still fits in 255 bytes.
TEST(Downloads, ShortensALongNameAtACharacterBoundaryAndKeepsItsExtension) {
  struct LongCase {
    const char* name;
    std::string suggested;
    std::set<std::string> taken;
    std::string expected;
  };
  // 246 bytes of stem plus ".zip" make 250, the longest name kept whole in every case below.
  const std::string a246 = repeat("a", 246);
  // Two-byte case: 1 + 122×2 + 4 = 249, while a 123rd ä would make 251. Four-byte case: 61×4 + 4 =
  // 248, while 62 would make 252. Taken case: 242 + " (2)" + ".zip" = 250. An overlong extension
  // is cut itself: "a." + 248 bytes = 250.
  const LongCase cases[] = {
      {"exactly the longest name", a246 + ".zip", {}, "/d/" + a246 + ".zip"},
      {"one byte too long", repeat("a", 247) + ".zip", {}, "/d/" + a246 + ".zip"},
      {"far too long", repeat("a", 400) + ".zip", {}, "/d/" + a246 + ".zip"},
      {"two-byte characters, cut between them", "x" + repeat("ä", 200) + ".zip", {}, "/d/x" + repeat("ä", 122) + ".zip"},
      {"four-byte characters", repeat("😀", 100) + ".pdf", {}, "/d/" + repeat("😀", 61) + ".pdf"},
      {"taken: the number fits too", repeat("a", 400) + ".zip", {"/d/" + a246 + ".zip"},
       "/d/" + repeat("a", 242) + " (2).zip"},
      {"no extension", repeat("b", 300), {}, "/d/" + repeat("b", 250)},
      {"an extension too long to keep", "a." + repeat("b", 300), {}, "/d/a." + repeat("b", 248)},
  };
  for (const LongCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto exists = [&](const std::string& path) { return c.taken.contains(path); };
    std::string path = unique_download_path("/d", c.suggested, exists);
    EXPECT_EQ(path, c.expected);
    // The name without the "/d/" folder prefix, plus the partial suffix, must stay within
    // MAX_FILE_NAME_BYTES.
    EXPECT_LE(path.size() - std::string("/d/").size() + PARTIAL_SUFFIX.size(), MAX_FILE_NAME_BYTES);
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
