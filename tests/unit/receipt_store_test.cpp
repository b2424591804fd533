// The receipts' file store: which ids, addresses, parts and sizes it refuses, and that a put is seen
// whole or not at all.
#include "receipt_store.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

// Views the text's bytes without copying; the span is valid only while the text lives, which
// string literals satisfy.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Reads a whole receipt through open_for_reading. A failure comes back as its status in angle
// brackets, e.g. "<404>", so contents and errors compare as one string.
std::string read_back(const ReceiptStore& store, std::string_view id) {
  auto opened = store.open_for_reading(id);
  if (opened.fd < 0) return "<" + std::to_string(opened.reply.status) + ">";
  // The buffer is sized from the reported size, and one read must fill it; the descriptor the
  // store handed out is closed here.
  std::string text(opened.size, '\0');
  EXPECT_EQ(::read(opened.fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(opened.fd);
  return text;
}

class ReceiptStoreTest : public ::testing::Test {
 protected:
  // Each test gets a fresh temporary root. The receipts subfolder is not created here, so
  // ReceiptStore::open must make it.
  void SetUp() override {
    char pattern[] = "/tmp/receipt-store-test.XXXXXX";
    root_ = g_mkdtemp(pattern);
    folder_ = root_ / "receipts";
  }
  void TearDown() override { fs::remove_all(root_); }
  // Opens the store on folder_, reporting the store's error message if opening fails.
  ReceiptStore open() {
    auto store = ReceiptStore::open(folder_.string());
    EXPECT_TRUE(store) << store.error().message;
    return std::move(store.value());
  }
  fs::path root_, folder_;
};

TEST(ReceiptStoreIds, OnlyTheFormThePageMakes) {
  struct Case {
    const char* id;
    bool valid;
  };
  // Valid ids are 8 to 15 lower-case letters and digits; 7 and 16 characters are refused.
  // Capitals, dots, slashes, spaces, percent signs, newlines and dashes are refused, so an id can
  // never be a path or a .part name.
  const Case cases[] = {
      {"mf1x2abc", true},         {"mf1x2abcq3k9zz", true}, {"zzzzzzzzz123456", true},  // 9 time digits, 6 random
      {"mf1x2ab", false},         {"zzzzzzzzz1234567", false}, {"", false},             // too short, too long
      {"MF1X2ABC", false},        {"mf1x2abc.part", false},  {"../mf1x2abc", false},
      {"mf1x2abc/x", false},      {"mf1x2a%2e", false},      {"mf1x2ab c", false},
      {"mf1x2abc\n", false},      {"mf1x2-abc", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(is_receipt_id(c.id), c.valid);
  }
}

TEST(ReceiptStoreAddresses, AnIdOrAPartOfAPutAndNothingElse) {
  struct Case {
    const char* address;
    bool valid;
    bool part;
    std::uint64_t offset, size;
  };
  // Either an id alone, or id?offset=N&size=N in exactly that order. Swapped keys, extra keys,
  // empty or negative numbers, an oversized size, a bare "?" and path forms are all refused.
  const Case cases[] = {
      {"mf1x2abcq3", true, false, 0, 0},
      {"mf1x2abcq3?offset=0&size=5", true, true, 0, 5},
      {"mf1x2abcq3?offset=8388608&size=41943040", true, true, 8388608, 41943040},
      {"mf1x2abcq3?size=5&offset=0", false, false, 0, 0},
      {"mf1x2abcq3?offset=-1&size=5", false, false, 0, 0},
      {"mf1x2abcq3?offset=0&size=5&x=1", false, false, 0, 0},
      {"mf1x2abcq3?offset=0&size=1234567890123456", false, false, 0, 0},
      {"mf1x2abcq3?offset=&size=5", false, false, 0, 0},
      {"mf1x2abcq3?", false, false, 0, 0},
      {"../../etc/passwd", false, false, 0, 0},
      {"mf1x2abcq3/..", false, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    auto parsed = parse_store_address(c.address);
    ASSERT_EQ(parsed.ok(), c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(parsed->has_part, c.part);
    EXPECT_EQ(parsed->offset, c.offset);
    EXPECT_EQ(parsed->size, c.size);
  }
}

// Each step a part of a put; after a refusal the put is over and nothing of it is stored, while the
// file committed before stays.
TEST_F(ReceiptStoreTest, PartsAreRefusedWithTheirReasonAndLeaveTheStoredFileAlone) {
  ReceiptStore store = open();
  // A committed 3-byte file gives the later steps something to leave untouched.
  ASSERT_EQ(store.put_part("mf1x2abc", 0, 3, bytes_of("alt")).status, 201);
  struct Step {
    const char* name;
    const char* id;
    std::uint64_t offset, size;
    const char* body;
    int status;
  };
  // Bad id gives 400. A 3-byte body for size 2 gives 413, as does offset 9 past size 3. Offset 2
  // with no put begun gives 409. An empty first part of a 4-byte file gives 400. "ne" at 0 of 6
  // starts a put, 202. Offset 1 instead of 2 gives 409, and that refusal ends the put, so offset 2
  // also gives 409.
  const Step steps[] = {
      {"bad id", "../x12345", 0, 3, "neu", 400},
      {"body larger than said", "mf1x2abc", 0, 2, "neu", 413},
      {"offset beyond the size", "mf1x2abc", 9, 3, "x", 413},
      {"a later part without a first", "mf1x2abc", 2, 4, "eu", 409},
      {"an empty part of a file with bytes", "mf1x2abc", 0, 4, "", 400},
      {"first part", "mf1x2abc", 0, 6, "ne", 202},
      {"a part repeated", "mf1x2abc", 0 + 1, 6, "e", 409},
      {"the put is over after a refusal", "mf1x2abc", 2, 6, "uer", 409},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    StoreReply reply = store.put_part(step.id, step.offset, step.size, bytes_of(step.body));
    EXPECT_EQ(reply.status, step.status) << reply.text;
    EXPECT_EQ(read_back(store, "mf1x2abc"), "alt");
  }
  // Only the committed file remains: the refused put left no .part file behind.
  EXPECT_FALSE(fs::is_empty(folder_));
  for (const auto& entry : fs::directory_iterator(folder_)) EXPECT_EQ(entry.path().filename(), "mf1x2abc");
}

// Parts arrive in order, each at the previous one's end (0, 3, 6 of 9). The part that reaches the
// size commits with 201 and the total size as text, replacing "alt".
TEST_F(ReceiptStoreTest, APutInPartsCommitsWholeAndReplaces) {
  ReceiptStore store = open();
  EXPECT_EQ(store.put_part("mf1x2abc", 0, 3, bytes_of("alt")).status, 201);
  EXPECT_EQ(store.put_part("mf1x2abc", 0, 9, bytes_of("neu")).status, 202);
  EXPECT_EQ(store.put_part("mf1x2abc", 3, 9, bytes_of("er ")).status, 202);
  EXPECT_EQ(read_back(store, "mf1x2abc"), "alt") << "a put under way is not the receipt's bytes";
  StoreReply last = store.put_part("mf1x2abc", 6, 9, bytes_of("Tag"));
  EXPECT_EQ(last.status, 201);
  EXPECT_EQ(last.text, "9");
  EXPECT_EQ(read_back(store, "mf1x2abc"), "neuer Tag");
  // Size 0 with an empty body is a complete put in one part.
  EXPECT_EQ(store.put_part("mf1x2abd", 0, 0, {}).status, 201) << "an empty file is one empty part";
  EXPECT_EQ(read_back(store, "mf1x2abd"), "");
  EXPECT_EQ(store.remove("mf1x2abc").status, 204);
  // Removing twice gives 204 both times; only the read afterwards finds the receipt gone.
  EXPECT_EQ(store.remove("mf1x2abc").status, 204);
  EXPECT_EQ(read_back(store, "mf1x2abc"), "<404>");
  EXPECT_EQ(read_back(store, "MF1X2ABC"), "<400>");
}

// read_part gives up to length bytes from offset, cut at the file's end, plus the total size. An
// offset at or past the end, or a length of 0, gives no bytes with 200; a missing id gives 404, a
// bad id 400, both with size 0.
TEST_F(ReceiptStoreTest, APartIsReadFromItsOffsetUpToTheFilesEnd) {
  ReceiptStore store = open();
  ASSERT_EQ(store.put_part("mf1x2abc", 0, 9, bytes_of("neuer Tag")).status, 201);
  struct Case {
    const char* id;
    std::uint64_t offset, length;
    int status;
    const char* bytes;
    std::uint64_t size;
  };
  const Case cases[] = {
      {"mf1x2abc", 0, 5, 200, "neuer", 9},      {"mf1x2abc", 6, 5, 200, "Tag", 9},
      {"mf1x2abc", 0, 9, 200, "neuer Tag", 9},  {"mf1x2abc", 9, 5, 200, "", 9},  // at the end: nothing, the size
      {"mf1x2abc", 1u << 30, 5, 200, "", 9},    {"mf1x2abc", 3, 0, 200, "", 9},
      {"mf1x2abd", 0, 5, 404, "", 0},           {"MF1X2ABC", 0, 5, 400, "", 0},
      {"../mf1x2abc", 0, 5, 400, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " at " + std::to_string(c.offset));
    ReceiptStore::Part part = store.read_part(c.id, c.offset, c.length);
    EXPECT_EQ(part.reply.status, c.status);
    EXPECT_EQ(part.bytes, c.bytes);
    EXPECT_EQ(part.size, c.size);
  }
}

TEST_F(ReceiptStoreTest, AnInterruptedPutLeavesNothingForTheNextStart) {
  {
    ReceiptStore store = open();
    EXPECT_EQ(store.put_part("mf1x2abc", 0, 9, bytes_of("hal")).status, 202);
  }
  EXPECT_TRUE(fs::exists(folder_ / "mf1x2abc.part"));
  // Opening again deletes the leftover .part file, so the half put never shows as a receipt and
  // cannot be continued (409).
  ReceiptStore again = open();
  EXPECT_FALSE(fs::exists(folder_ / "mf1x2abc.part"));
  EXPECT_EQ(read_back(again, "mf1x2abc"), "<404>");
  EXPECT_EQ(again.put_part("mf1x2abc", 3, 9, bytes_of("bes")).status, 409) << "a put does not go on across starts";
  struct stat status {};
  ASSERT_EQ(::stat(folder_.c_str(), &status), 0);
  // The folder the store created allows its owner only.
  EXPECT_EQ(status.st_mode & 0777, 0700u);
}

// A link named like a receipt gives 500 on read, and the put does not continue through a link
// named like a .part file. The file outside the folder keeps its content.
TEST_F(ReceiptStoreTest, ALinkInTheFolderIsNeitherFollowedNorWrittenThrough) {
  ReceiptStore store = open();
  std::ofstream(root_ / "outside") << "fremd";
  fs::create_symlink(root_ / "outside", folder_ / "mf1x2abc");
  fs::create_symlink(root_ / "outside", folder_ / "mf1x2abd.part");
  EXPECT_EQ(read_back(store, "mf1x2abc"), "<500>");
  EXPECT_NE(store.put_part("mf1x2abd", 3, 9, bytes_of("neu")).status, 202);
  std::ifstream in(root_ / "outside");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "fremd");
}

}  // namespace
