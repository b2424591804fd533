// The one read of receipts: which lists of reads are taken, and their answer line by line.
#include "receipt_store.hpp"
#include "store_limits.hpp"
#include "store_read.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Builds one read request as a JSON object with exactly the members id, offset and length; the "a
// member more" case below shows that any extra member gets the whole list refused.
Json read_of(const char* id, std::uint64_t offset, std::uint64_t length) {
  return {{"id", id}, {"offset", offset}, {"length", length}};
}

TEST(StoreReadList, OneToSixtyFourReadsWithinTheBudget) {
  const std::string limits = "store_read takes reads: 1 to 64 of {id, offset, length}, their lengths together at most 8388608 bytes";
  Json many = Json::array(), too_many = Json::array();
  // With the limits the message names, this makes 64 reads of 8388608 / 64 = 131072 bytes each,
  // exactly the budget together. The extra read of length 0 then goes past the count but not the
  // budget.
  for (std::size_t i = 0; i < RECEIPT_READS_IN_ONE; ++i) many.push_back(read_of("mf1x2abc", 0, RECEIPT_READ_BUDGET / RECEIPT_READS_IN_ONE));
  too_many = many;
  too_many.push_back(read_of("mf1x2abc", 0, 0));
  struct Case {
    const char* name;
    Json reads;
    const char* error;  // empty: taken
  };
  // At offset 5, "the whole budget in one" is still taken, so offsets do not count against the
  // budget. The two halves of 4194304 and 4194305 bytes add up to 8388609, one byte over.
  const Case cases[] = {
      {"one", Json::array({read_of("mf1x2abc", 0, 10)}), ""},
      {"the most, each its share of the budget", many, ""},
      {"one more", too_many, limits.c_str()},
      {"none", Json::array(), limits.c_str()},
      {"not a list", read_of("mf1x2abc", 0, 10), limits.c_str()},
      {"the whole budget in one", Json::array({read_of("mf1x2abc", 5, RECEIPT_READ_BUDGET)}), ""},
      {"past the budget together",
       Json::array({read_of("mf1x2abc", 0, RECEIPT_READ_BUDGET / 2), read_of("mf1x2abd", 0, RECEIPT_READ_BUDGET / 2 + 1)}),
       limits.c_str()},
      {"a length of 0 tells the size", Json::array({read_of("mf1x2abc", 0, 0)}), ""},
      {"a negative offset", Json::array({{{"id", "mf1x2abc"}, {"offset", -1}, {"length", 1}}}), limits.c_str()},
      {"an offset as text", Json::array({{{"id", "mf1x2abc"}, {"offset", "0"}, {"length", 1}}}), limits.c_str()},
      {"no length", Json::array({{{"id", "mf1x2abc"}, {"offset", 0}}}), limits.c_str()},
      {"a member more", Json::array({{{"id", "mf1x2abc"}, {"offset", 0}, {"length", 1}, {"x", 1}}}), limits.c_str()},
      {"not a receipt id", Json::array({read_of("../mf1x2abc", 0, 1)}), "not a receipt id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_receipt_reads(c.reads);
    // A taken list compares as the empty string, so an empty error column means accepted. A
    // refusal's message must match exactly.
    EXPECT_EQ(parsed ? std::string() : parsed.error().message, c.error);
    if (parsed) {
      // Each element of the JSON list becomes one parsed read.
      EXPECT_EQ(parsed->size(), c.reads.size());
    }
  }
}

TEST(StoreReadAnswer, ALineForEachReadInItsOrder) {
  char pattern[] = "/tmp/store-read-test.XXXXXX";
  const fs::path root = g_mkdtemp(pattern), folder = root / "receipts";
  auto store = ReceiptStore::open(folder.string());
  ASSERT_TRUE(store) << store.error().message;
  ASSERT_EQ(store->put_part("mf1x2abc", 0, 9, "", {reinterpret_cast<const std::uint8_t*>("neuer Tag"), 9}).status, 201);
  fs::create_directory(folder / "mf1x2dir");
  // Reads are answered in list order. A read from offset 6 asking for 100 bytes stops at the
  // file's end.
  auto reads = parse_receipt_reads(Json::array({read_of("mf1x2abc", 0, 5), read_of("mf1x2abd", 0, 5),
                                                read_of("mf1x2abc", 6, 100), read_of("mf1x2dir", 0, 5),
                                                read_of("mf1x2abc", 9, 5), read_of("mf1x2abc", 0, 0)}));
  ASSERT_TRUE(reads);
  // A found read gives the file's size, 9, then its bytes encoded, with nothing after the size at
  // the end or for length 0. A refused read gives its word and reason. Lines are joined by
  // newlines, with none after the last.
  EXPECT_EQ(read_receipts(store.value(), reads.value()),
            "9 bmV1ZXI=\nmissing\n9 VGFn\nunreadable not a regular file\n9 \n9 ");
  fs::remove_all(root);
}

}  // namespace
