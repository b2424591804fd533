/*
 * Checks AssetTable, which holds entries of compressed bytes under keys and decompresses one on
 * lookup; find only locates an entry. The cases cover the key order of the embedded table, its
 * script hashes, exact lookup, large files, damaged or malformed streams, and lookups from several
 * threads at once.
 */
#include "asset_table.hpp"

#include "test_table.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

TEST(AssetTable, EmbeddedTableHoldsEveryWebFileSortedAndDecompressible) {
  AssetTable table = AssetTable::embedded();
  std::set<std::string_view> keys;
  // It starts out empty, so the first key only has to be non-empty; with EXPECT_LT the keys must
  // rise strictly, which also rules out duplicates.
  std::string_view previous;
  for (const AssetEntry& entry : table.entries()) {
    SCOPED_TRACE(entry.key);
    EXPECT_TRUE(entry.key.starts_with("/"));
    EXPECT_FALSE(entry.key.ends_with("/"));
    EXPECT_LT(previous, entry.key);
    previous = entry.key;
    // Every embedded entry must decompress, not merely be present.
    EXPECT_TRUE(table.lookup(entry.key).has_value());
    keys.insert(entry.key);
  }
  for (std::string_view key : {"/index.html", "/quilvo-accounting/index.html", "/quilvo-accounting/manifest.webmanifest",
                               "/assets/appicons/quilvo-accounting-180.png", "/assets/appicons/quilvo-accounting-512.png",
                               "/assets/logo-mark-white.png"})
    EXPECT_TRUE(keys.contains(key)) << key;
}

TEST(AssetTable, ScriptHashesAreSha256SourcesOfScriptFiles) {
  for (std::string_view hash : AssetTable::embedded().script_file_hashes()) {
    // 53 is the quoted form: the quote and "sha256-" make 8 characters, a 32-byte digest in base64
    // is 44 characters ending in one "=", and the closing quote adds 1.
    EXPECT_EQ(hash.size(), 53u);
    EXPECT_TRUE(hash.starts_with("'sha256-") && hash.ends_with("='")) << hash;
  }
}

TEST(AssetTable, LookupIsExactAndDecompressesLargeFilesWhole) {
  std::string large;
  // This loop builds more than 300,000 bytes of lines that keep changing, so the file is not one
  // short repeat and its whole length must come back.
  for (int i = 0; large.size() < 300'000; ++i) large += "line " + std::to_string(i * 7919 % 100'003) + "\n";
  TestTable files({{"/a.txt", "alpha"}, {"/big.txt", large}, {"/empty.txt", ""}}, {});
  AssetTable table = files.table();

  EXPECT_EQ(text_of(*table.lookup("/a.txt")), "alpha");
  EXPECT_EQ(text_of(*table.lookup("/big.txt")), large);
  EXPECT_EQ(text_of(*table.lookup("/empty.txt")), "");
  // The key must match byte for byte: another letter case, a missing leading slash, a trailing
  // slash, a prefix, the root and the empty key all miss.
  for (std::string_view missing : {"/A.txt", "a.txt", "/a.txt/", "/a", "/", ""}) {
    SCOPED_TRACE(missing);
    EXPECT_EQ(table.find(missing), nullptr);
    EXPECT_FALSE(table.lookup(missing).has_value());
  }
}

TEST(AssetTable, DamagedStreamCountsAsNotFound) {
  std::string text(50'000, 'x');
  // The text is mostly 'x' with a letter at every 13th place, so its compressed stream is not
  // trivial.
  for (std::size_t i = 0; i < text.size(); i += 13) text[i] = static_cast<char>('a' + i % 26);
  TestTable files({{"/bad.html", text}, {"/good.html", text}}, {"/bad.html"});
  AssetTable table = files.table();
  // A damaged entry is still found by find; only lookup, which decompresses, reports it as
  // missing.
  EXPECT_NE(table.find("/bad.html"), nullptr);
  EXPECT_FALSE(table.lookup("/bad.html").has_value());
  EXPECT_TRUE(table.lookup("/good.html").has_value());

  // A stream cut short, and one with bytes after its end, are not one valid stream either.
  const AssetEntry& good = *table.find("/good.html");
  // The entry's bytes are a view, so this one points into the good entry's storage with its last
  // byte left off.
  AssetEntry cut[] = {{"/cut", good.bytes.first(good.bytes.size() - 1)}};
  EXPECT_FALSE(AssetTable(cut, {}).lookup("/cut").has_value());
  // The vector has to outlive the table built from it below, since the entry only views these
  // bytes.
  std::vector<std::uint8_t> trailing(good.bytes.begin(), good.bytes.end());
  trailing.push_back(0);
  AssetEntry extra[] = {{"/extra", trailing}};
  EXPECT_FALSE(AssetTable(extra, {}).lookup("/extra").has_value());
  // 0x11 opens a stream with a reserved window size.
  const std::uint8_t garbage[] = {0x11, 0xff, 0x00, 0x42};
  AssetEntry invalid[] = {{"/invalid", garbage}};
  EXPECT_FALSE(AssetTable(invalid, {}).lookup("/invalid").has_value());
}

TEST(AssetTable, ConcurrentLookupsOfMixedSizesStayIndependent) {
  std::string small = "tiny";
  std::string medium(70'000, 'm'), large;
  for (int i = 0; large.size() < 600'000; ++i) large += std::to_string(i * 2654435761u) + ",";
  TestTable files({{"/l", large}, {"/m", medium}, {"/s", small}}, {});
  AssetTable table = files.table();

  std::vector<std::thread> threads;
  // Atomic, because the four threads add their mismatches at the same time.
  std::atomic<int> mismatches = 0;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 30; ++i) {
        // Each thread walks the sizes in another order, so reused decoder memory changes hands.
        switch ((i + t) % 3) {
          // The comparison gives a bool, so each wrong result adds exactly 1.
          case 0: mismatches += text_of(*table.lookup("/l")) != large; break;
          case 1: mismatches += text_of(*table.lookup("/m")) != medium; break;
          default: mismatches += text_of(*table.lookup("/s")) != small; break;
        }
      }
    });
  for (auto& thread : threads) thread.join();
  // Any decoder state shared between threads would show up here as a wrong text for one of the
  // sizes.
  EXPECT_EQ(mismatches, 0);
}
