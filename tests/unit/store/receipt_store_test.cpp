// The receipts' file store: which ids, addresses, parts and sizes it refuses, that a put is seen
// whole or not at all, and that a put once ended takes no further part.
#include "receipt_store.hpp"
#include "store_address.hpp"
#include "store_folder_test_base.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The receipt's whole file, or "<missing>", or "<unreadable: reason>".
std::string read_back(const ReceiptStore& store, std::string_view id) {
  ReceiptRead read = store.read(id, 0, 1 << 20);
  if (read.found == ReceiptRead::Found::Missing) return "<missing>";
  if (read.found == ReceiptRead::Found::Unreadable) return "<unreadable: " + read.reason + ">";
  EXPECT_EQ(read.bytes.size(), read.size);
  return read.bytes;
}

// Puts as a page does: the token its first part was answered with goes with every later part.
struct Page {
  explicit Page(ReceiptStore& of) : store(of) {}
  ReceiptStore& store;
  std::map<std::string, std::string> tokens;

  StoreReply put(std::string_view id, std::uint64_t offset, std::uint64_t size, std::string_view body) {
    const std::string token = offset == 0 ? std::string() : tokens[std::string(id)];
    StoreReply reply = store.put_part(id, offset, size, token, bytes_of(body));
    if (offset == 0 && reply.status == 202) tokens[std::string(id)] = reply.text;
    return reply;
  }
};

std::string text_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A clock that moves only when the test says so.
struct HandClock {
  std::shared_ptr<std::chrono::steady_clock::time_point> now = std::make_shared<std::chrono::steady_clock::time_point>();
  ReceiptStore::Clock clock() const {
    return [now = now] { return *now; };
  }
  void pass(std::chrono::seconds time) { *now += time; }
};

class ReceiptStoreTest : public StoreFolderTest {
 protected:
  ReceiptStore open(ReceiptStore::Clock clock = {}, ReceiptStore::FolderSync sync = {}) {
    auto store = ReceiptStore::open(folder_.string(), std::move(clock), std::move(sync));
    EXPECT_TRUE(store) << store.error().message;
    return std::move(store.value());
  }
};

TEST(ReceiptStoreIds, OnlyTheFormThePageMakes) {
  struct Case {
    const char* id;
    bool valid;
  };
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
    const char* put;
  };
  const Case cases[] = {
      {"mf1x2abcq3", true, false, 0, 0, ""},
      {"mf1x2abcq3?offset=0&size=5", true, true, 0, 5, ""},
      {"mf1x2abcq3?offset=8388608&size=41943040", true, true, 8388608, 41943040, ""},
      {"mf1x2abcq3?offset=8388608&size=41943040&put=0123456789abcdef", true, true, 8388608, 41943040, "0123456789abcdef"},
      {"mf1x2abcq3?put=0123456789abcdef", true, false, 0, 0, "0123456789abcdef"},
      {"mf1x2abcq3?put=0123456789ABCDEF", false, false, 0, 0, ""},
      {"mf1x2abcq3?put=0123456789abcde", false, false, 0, 0, ""},
      {"mf1x2abcq3?put=0123456789abcdef&offset=0&size=5", false, false, 0, 0, ""},
      {"mf1x2abcq3?offset=0&size=5&put=", false, false, 0, 0, ""},
      {"mf1x2abcq3?size=5&offset=0", false, false, 0, 0, ""},
      {"mf1x2abcq3?offset=-1&size=5", false, false, 0, 0, ""},
      {"mf1x2abcq3?offset=0&size=5&x=1", false, false, 0, 0, ""},
      {"mf1x2abcq3?offset=0&size=5&", false, false, 0, 0, ""},
      {"mf1x2abcq3?offset=0&size=1234567890123456", false, false, 0, 0, ""},
      {"mf1x2abcq3?offset=&size=5", false, false, 0, 0, ""},
      {"mf1x2abcq3?", false, false, 0, 0, ""},
      {"../../etc/passwd", false, false, 0, 0, ""},
      {"mf1x2abcq3/..", false, false, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    auto parsed = parse_store_address(c.address);
    ASSERT_EQ(parsed.ok(), c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(parsed->has_part, c.part);
    EXPECT_EQ(parsed->offset, c.offset);
    EXPECT_EQ(parsed->size, c.size);
    EXPECT_EQ(parsed->put, c.put);
  }
}

// Each step a part of a put; after a refusal the put is over and nothing of it is stored, while the
// file committed before stays.
TEST_F(ReceiptStoreTest, PartsAreRefusedWithTheirReasonAndLeaveTheStoredFileAlone) {
  ReceiptStore store = open();
  Page page{store};
  ASSERT_EQ(page.put("mf1x2abc", 0, 3, "alt").status, 201);
  struct Step {
    const char* name;
    const char* id;
    std::uint64_t offset, size;
    const char* body;
    int status;
  };
  const Step steps[] = {
      {"bad id", "../x12345", 0, 3, "neu", 400},
      {"body larger than said", "mf1x2abc", 0, 2, "neu", 413},
      {"offset beyond the size", "mf1x2abc", 9, 3, "x", 413},
      {"a later part without a first", "mf1x2abc", 2, 4, "eu", 409},
      {"an empty part of a file with bytes", "mf1x2abc", 0, 4, "", 400},
      {"a put of no bytes", "mf1x2abc", 0, 0, "", 400},
      {"a put of no bytes with a body", "mf1x2abc", 0, 0, "x", 400},
      {"first part", "mf1x2abc", 0, 6, "ne", 202},
      {"a part repeated", "mf1x2abc", 0 + 1, 6, "e", 409},
      {"the put is over after a refusal", "mf1x2abc", 2, 6, "uer", 409},
      {"first part again", "mf1x2abc", 0, 6, "ne", 202},
      {"a later part declaring a smaller size", "mf1x2abc", 2, 4, "ue", 409},
      {"the put is over after a smaller size", "mf1x2abc", 2, 6, "uer", 409},
      {"first part once more", "mf1x2abc", 0, 6, "ne", 202},
      {"a later part declaring a larger size", "mf1x2abc", 2, 9, "uer", 409},
      {"the put is over after a larger size", "mf1x2abc", 2, 6, "uer", 409},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    StoreReply reply = page.put(step.id, step.offset, step.size, step.body);
    EXPECT_EQ(reply.status, step.status) << reply.text;
    EXPECT_EQ(read_back(store, "mf1x2abc"), "alt");
  }
  EXPECT_FALSE(fs::is_empty(folder_));
  for (const auto& entry : fs::directory_iterator(folder_)) EXPECT_EQ(entry.path().filename(), "mf1x2abc");
}

TEST_F(ReceiptStoreTest, APutInPartsCommitsWholeAndReplaces) {
  ReceiptStore store = open();
  Page page{store};
  EXPECT_EQ(page.put("mf1x2abc", 0, 3, "alt").status, 201);
  StoreReply first = page.put("mf1x2abc", 0, 9, "neu");
  EXPECT_EQ(first.status, 202);
  EXPECT_TRUE(is_store_token(first.text)) << first.text;
  StoreReply second = page.put("mf1x2abc", 3, 9, "er ");
  EXPECT_EQ(second.status, 202);
  EXPECT_EQ(second.text, "");
  EXPECT_EQ(read_back(store, "mf1x2abc"), "alt") << "a put under way is not the receipt's bytes";
  StoreReply last = page.put("mf1x2abc", 6, 9, "Tag");
  EXPECT_EQ(last.status, 201);
  EXPECT_EQ(last.text, "9");
  EXPECT_EQ(read_back(store, "mf1x2abc"), "neuer Tag");
  EXPECT_EQ(page.put("mf1x2abd", 0, 0, "").status, 400) << "an empty file is no receipt";
  EXPECT_EQ(read_back(store, "mf1x2abd"), "<missing>");
  EXPECT_EQ(store.remove("mf1x2abc").status, 204);
  EXPECT_EQ(store.remove("mf1x2abc").status, 204);
  EXPECT_EQ(read_back(store, "mf1x2abc"), "<missing>");
  EXPECT_EQ(read_back(store, "MF1X2ABC"), "<unreadable: not a receipt id>");
  EXPECT_NE(page.put("mf1x2abe", 0, 6, "one").text, page.put("mf1x2abf", 0, 6, "two").text) << "a token per put";
}

TEST_F(ReceiptStoreTest, APartIsReadFromItsOffsetUpToTheFilesEnd) {
  ReceiptStore store = open();
  Page page{store};
  ASSERT_EQ(page.put("mf1x2abc", 0, 9, "neuer Tag").status, 201);
  using Found = ReceiptRead::Found;
  struct Case {
    const char* id;
    std::uint64_t offset, length;
    Found found;
    const char* bytes;
    std::uint64_t size;
  };
  const Case cases[] = {
      {"mf1x2abc", 0, 5, Found::Bytes, "neuer", 9},      {"mf1x2abc", 6, 5, Found::Bytes, "Tag", 9},
      {"mf1x2abc", 0, 9, Found::Bytes, "neuer Tag", 9},  {"mf1x2abc", 9, 5, Found::Bytes, "", 9},  // at the end: the size
      {"mf1x2abc", 1u << 30, 5, Found::Bytes, "", 9},    {"mf1x2abc", 3, 0, Found::Bytes, "", 9},
      {"mf1x2abd", 0, 5, Found::Missing, "", 0},         {"MF1X2ABC", 0, 5, Found::Unreadable, "", 0},
      {"../mf1x2abc", 0, 5, Found::Unreadable, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " at " + std::to_string(c.offset));
    ReceiptRead read = store.read(c.id, c.offset, c.length);
    EXPECT_EQ(read.found, c.found);
    EXPECT_EQ(read.bytes, c.bytes);
    EXPECT_EQ(read.size, c.size);
  }
}

TEST_F(ReceiptStoreTest, AnInterruptedPutLeavesNothingForTheNextStart) {
  std::string token;
  {
    ReceiptStore store = open();
    StoreReply first = store.put_part("mf1x2abc", 0, 9, "", bytes_of("hal"));
    EXPECT_EQ(first.status, 202);
    token = first.text;
  }
  EXPECT_TRUE(fs::exists(folder_ / "mf1x2abc.part"));
  ReceiptStore again = open();
  EXPECT_FALSE(fs::exists(folder_ / "mf1x2abc.part"));
  EXPECT_EQ(read_back(again, "mf1x2abc"), "<missing>");
  EXPECT_EQ(again.put_part("mf1x2abc", 3, 9, token, bytes_of("bes")).status, 409) << "a put does not go on across starts";
  struct stat status {};
  ASSERT_EQ(::stat(folder_.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST_F(ReceiptStoreTest, ALinkInTheFolderIsNeitherFollowedNorWrittenThrough) {
  ReceiptStore store = open();
  std::ofstream(root_ / "outside") << "fremd";
  fs::create_symlink(root_ / "outside", folder_ / "mf1x2abc");
  fs::create_symlink(root_ / "outside", folder_ / "mf1x2abd.part");
  EXPECT_EQ(read_back(store, "mf1x2abc"), "<unreadable: not a regular file>");
  EXPECT_NE(store.put_part("mf1x2abd", 3, 9, "0123456789abcdef", bytes_of("neu")).status, 202);
  std::ifstream in(root_ / "outside");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "fremd");
}

// Two puts of one receipt, their parts interleaved: the first put's size and order hold, the
// second one's first part is refused without harming it, and the file is always one put's bytes.
TEST_F(ReceiptStoreTest, TwoPutsOfOneReceiptAreNeverMixed) {
  ReceiptStore store = open();
  Page page{store};
  ASSERT_EQ(page.put("mf1x2abc", 0, 3, "alt").status, 201);
  struct Step {
    const char* name;
    std::uint64_t offset, size;
    const char* body;
    int status;
    const char* stored;
  };
  const Step steps[] = {
      {"first put begins", 0, 6, "AAA", 202, "alt"},
      {"second put begins", 0, 9, "BBB", 409, "alt"},
      {"second put of the same size begins", 0, 6, "bbb", 409, "alt"},
      {"first put ends", 3, 6, "aaa", 201, "AAAaaa"},
      {"second put begins again", 0, 9, "BBB", 202, "AAAaaa"},
      {"first put begins again", 0, 6, "AAA", 409, "AAAaaa"},
      {"second put goes on", 3, 9, "bbb", 202, "AAAaaa"},
      {"second put ends", 6, 9, "BBB", 201, "BBBbbbBBB"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    StoreReply reply = page.put("mf1x2abc", step.offset, step.size, step.body);
    EXPECT_EQ(reply.status, step.status) << reply.text;
    if (step.status == 409) {
      EXPECT_EQ(reply.text, "another put of this receipt is on its way");
    }
    EXPECT_EQ(read_back(store, "mf1x2abc"), step.stored);
  }
  EXPECT_EQ(names(), std::vector<std::string>{"mf1x2abc"});
}

// A put that has had no part for a while is taken as given up: a new put may replace it and a
// delete removes it; until then both wait. Its own page may still go on with it.
TEST_F(ReceiptStoreTest, AStalePutGivesWayToANewPutOrADelete) {
  HandClock hand;
  ReceiptStore store = open(hand.clock());
  Page page{store};
  for (const char* id : {"mf1x2aaa", "mf1x2bbb", "mf1x2ccc"}) ASSERT_EQ(page.put(id, 0, 6, "alt").status, 202);
  hand.pass(STALE_PUT_AFTER - std::chrono::seconds(1));
  EXPECT_EQ(store.put_part("mf1x2aaa", 0, 3, "", bytes_of("neu")).status, 409);
  StoreReply refused = store.remove("mf1x2bbb");
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.text, "a put of this receipt is on its way");
  hand.pass(std::chrono::seconds(1));
  EXPECT_EQ(store.put_part("mf1x2aaa", 0, 3, "", bytes_of("neu")).status, 201) << "the stale put is replaced";
  EXPECT_EQ(read_back(store, "mf1x2aaa"), "neu");
  EXPECT_EQ(store.remove("mf1x2bbb").status, 204);
  EXPECT_EQ(page.put("mf1x2bbb", 3, 6, "bbb").status, 409) << "the deleted put is over";
  EXPECT_EQ(page.put("mf1x2ccc", 3, 6, "ccc").status, 201) << "nobody took the stale put's place";
  EXPECT_EQ(read_back(store, "mf1x2ccc"), "altccc");
  EXPECT_EQ(names(), (std::vector<std::string>{"mf1x2aaa", "mf1x2ccc"}));
}

// The page that made the puts is gone (reloaded): its puts end at once, their part files with them.
TEST_F(ReceiptStoreTest, PutsOfAPageThatIsGoneEndAtOnce) {
  HandClock hand;
  ReceiptStore store = open(hand.clock());
  Page page{store};
  ASSERT_EQ(page.put("mf1x2aaa", 0, 6, "alt").status, 202);
  ASSERT_EQ(page.put("mf1x2bbb", 0, 6, "alt").status, 202);
  store.end_page_puts();
  EXPECT_EQ(names(), std::vector<std::string>{}) << "no part file is left";
  EXPECT_EQ(store.put_part("mf1x2aaa", 0, 3, "", bytes_of("neu")).status, 201);
  EXPECT_EQ(store.remove("mf1x2bbb").status, 204);
  EXPECT_EQ(page.put("mf1x2ccc", 0, 6, "neu").status, 202);
  EXPECT_EQ(store.put_part("mf1x2ccc", 0, 6, "", bytes_of("neu")).status, 409) << "a put begun after is the new page's";
  EXPECT_EQ(names(), (std::vector<std::string>{"mf1x2aaa", "mf1x2ccc.part"}));
}

// A put ends in any of four ways before its last part; a late part naming it is refused, whether
// or not a new put of the receipt has begun since, and never becomes part of that new put. Nothing
// of the ended put stays on disk.
TEST_F(ReceiptStoreTest, APartOfAnEndedPutIsRefusedAndJoinsNoOtherPut) {
  struct Case {
    const char* name;
    std::function<void(ReceiptStore& store, HandClock& hand, const std::string& token)> end;
    bool ended_by_new_put;  // the new put's first part is what ends it
  };
  const Case cases[] = {
      {"given up", [](ReceiptStore& store, HandClock&, const std::string& token) {
         EXPECT_EQ(store.give_up("mf1x2abc", token).status, 204);
       }, false},
      {"replaced after going stale", [](ReceiptStore&, HandClock& hand, const std::string&) {
         hand.pass(STALE_PUT_AFTER);
       }, true},
      {"ended by its page loading anew", [](ReceiptStore& store, HandClock&, const std::string&) {
         store.end_page_puts();
       }, false},
      {"ended by a part that does not fit", [](ReceiptStore& store, HandClock&, const std::string& token) {
         EXPECT_EQ(store.put_part("mf1x2abc", 2, 6, token, bytes_of("x")).status, 409);
       }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_);
    HandClock hand;
    ReceiptStore store = open(hand.clock());
    StoreReply old = store.put_part("mf1x2abc", 0, 6, "", bytes_of("AAA"));
    ASSERT_EQ(old.status, 202);
    c.end(store, hand, old.text);
    if (!c.ended_by_new_put) {
      EXPECT_EQ(names(), std::vector<std::string>{}) << "its part file is gone at once";
      StoreReply alone = store.put_part("mf1x2abc", 3, 6, old.text, bytes_of("aaa"));
      EXPECT_EQ(alone.status, 409);
      EXPECT_EQ(alone.text, "no such put of this receipt");
    }
    StoreReply fresh = store.put_part("mf1x2abc", 0, 6, "", bytes_of("BBB"));
    ASSERT_EQ(fresh.status, 202);
    EXPECT_NE(fresh.text, old.text);
    StoreReply late = store.put_part("mf1x2abc", 3, 6, old.text, bytes_of("aaa"));
    EXPECT_EQ(late.status, 409);
    EXPECT_EQ(late.text, "no such put of this receipt");
    EXPECT_EQ(store.put_part("mf1x2abc", 3, 6, fresh.text, bytes_of("bbb")).status, 201) << "the new put goes on untouched";
    EXPECT_EQ(read_back(store, "mf1x2abc"), "BBBbbb");
    EXPECT_EQ(names(), std::vector<std::string>{"mf1x2abc"});
  }
}

// Giving up names the put: another put's token, or none on its way, changes nothing.
TEST_F(ReceiptStoreTest, GivingUpEndsOnlyThePutItNames) {
  ReceiptStore store = open();
  Page page{store};
  ASSERT_EQ(page.put("mf1x2abc", 0, 6, "AAA").status, 202);
  EXPECT_EQ(store.give_up("mf1x2abc", "0123456789abcdef").status, 204);
  EXPECT_EQ(store.give_up("mf1x2abd", page.tokens["mf1x2abc"]).status, 204);
  EXPECT_EQ(names(), std::vector<std::string>{"mf1x2abc.part"});
  EXPECT_EQ(page.put("mf1x2abc", 3, 6, "aaa").status, 201);
  EXPECT_EQ(store.give_up("mf1x2abc", page.tokens["mf1x2abc"]).status, 204) << "a put that has ended";
  EXPECT_EQ(read_back(store, "mf1x2abc"), "AAAaaa");
}

// A put whose committed name the folder could not keep on disk is refused and its name taken back:
// the page keeps no record of it, and no file stays without one.
TEST_F(ReceiptStoreTest, APutWhoseFolderSyncFailsIsRefusedAndLeavesNoFile) {
  auto failing = std::make_shared<bool>(false);
  ReceiptStore store = open({}, [failing](int folder) { return *failing ? EIO : ::fsync(folder) == 0 ? 0 : errno; });
  Page page{store};
  ASSERT_EQ(page.put("mf1x2old", 0, 3, "alt").status, 201);
  *failing = true;
  StoreReply whole = page.put("mf1x2abc", 0, 3, "neu");
  EXPECT_EQ(whole.status, 500);
  EXPECT_EQ(whole.text, "write failed: disk error");
  ASSERT_EQ(page.put("mf1x2abd", 0, 6, "neu").status, 202);
  EXPECT_EQ(page.put("mf1x2abd", 3, 6, "er!").status, 500);
  StoreReply removed = store.remove("mf1x2old");
  EXPECT_EQ(removed.status, 500) << "a delete not on disk is not answered as done";
  EXPECT_EQ(removed.text, "cannot delete: disk error");
  *failing = false;
  EXPECT_EQ(names(), std::vector<std::string>{}) << "no committed name, no part file";
  EXPECT_EQ(store.remove("mf1x2old").status, 204);
}

// Whatever is placed in the folder under a receipt's name, or under its put's, is no receipt's
// file: it is never waited on (a FIFO), never read unless a regular file (a second name of one is
// read), and nothing is written through it.
TEST_F(ReceiptStoreTest, AnythingButTheStoresOwnFilesIsNeitherReadNorWrittenThrough) {
  const fs::path outside = root_ / "outside";
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> place;
    const char* read;
    int first_part_status;  // with the thing placed under the put's name before it begins
  };
  const Case cases[] = {
      {"a symbolic link", [&](const fs::path& at) { fs::create_symlink(outside, at); }, "<unreadable: not a regular file>", 202},
      {"a hard link", [&](const fs::path& at) { fs::create_hard_link(outside, at); }, "fremd", 202},
      {"a FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, "<unreadable: not a regular file>", 202},
      {"a folder", [](const fs::path& at) { fs::create_directory(at); }, "<unreadable: not a regular file>", 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_);
    std::ofstream(outside, std::ios::binary) << "fremd";
    ReceiptStore store = open();
    Page page{store};

    c.place(folder_ / "mf1x2aaa");
    EXPECT_EQ(read_back(store, "mf1x2aaa"), c.read);

    c.place(folder_ / "mf1x2bbb.part");
    EXPECT_EQ(page.put("mf1x2bbb", 0, 6, "neu").status, c.first_part_status) << "a put begins afresh";
    if (c.first_part_status == 202) {
      EXPECT_EQ(page.put("mf1x2bbb", 3, 6, "er!").status, 201);
      EXPECT_EQ(read_back(store, "mf1x2bbb"), "neuer!");
    }

    ASSERT_EQ(page.put("mf1x2ccc", 0, 6, "neu").status, 202);
    fs::remove(folder_ / "mf1x2ccc.part");
    c.place(folder_ / "mf1x2ccc.part");
    StoreReply swapped = page.put("mf1x2ccc", 3, 6, "er!");
    EXPECT_EQ(swapped.status, 500) << "swapped in between two parts";
    EXPECT_EQ(swapped.text, "not a regular file");
    EXPECT_EQ(page.put("mf1x2ccc", 3, 6, "er!").status, 409) << "the put is over";
    EXPECT_EQ(read_back(store, "mf1x2ccc"), "<missing>");

    EXPECT_EQ(text_of(outside), "fremd");
  }
}

// A receipt's file with a second name (a backup made with hard links) is read whole; a put of the
// receipt still writes a file of its own and leaves the other name's bytes alone.
TEST_F(ReceiptStoreTest, AStoredFileWithASecondNameIsReadWhole) {
  ReceiptStore store = open();
  Page page{store};
  ASSERT_EQ(page.put("mf1x2abc", 0, 3, "alt").status, 201);
  fs::create_hard_link(folder_ / "mf1x2abc", root_ / "copy");
  EXPECT_EQ(read_back(store, "mf1x2abc"), "alt");
  ReceiptRead part = store.read("mf1x2abc", 1, 5);
  EXPECT_EQ(part.bytes, "lt");
  EXPECT_EQ(part.size, 3u);
  ASSERT_EQ(page.put("mf1x2abc", 0, 3, "neu").status, 201);
  EXPECT_EQ(read_back(store, "mf1x2abc"), "neu");
  EXPECT_EQ(text_of(root_ / "copy"), "alt");
}

// A read refused for another reason than absence says why and is never taken for a missing file.
// The cases hold for root as well (the tests run as root in CI).
TEST_F(ReceiptStoreTest, AReadThatFailsSaysWhyAndIsNotMissing) {
  ReceiptStore store = open();
  fs::create_directory(folder_ / "mf1x2dir");
  ASSERT_EQ(::mkfifo((folder_ / "mf1x2fif").c_str(), 0600), 0);
  fs::create_symlink("/nonexistent", folder_ / "mf1x2dng");
  using Found = ReceiptRead::Found;
  struct Case {
    const char* id;
    Found found;
    const char* reason;
  };
  const Case cases[] = {
      {"mf1x2dir", Found::Unreadable, "not a regular file"},
      {"mf1x2fif", Found::Unreadable, "not a regular file"},
      {"mf1x2dng", Found::Unreadable, "not a regular file"},  // a dangling link is something, not nothing
      {"mf1x2non", Found::Missing, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ReceiptRead read = store.read(c.id, 0, 10);
    EXPECT_EQ(read.found, c.found);
    EXPECT_EQ(read.reason, c.reason);
  }
  if (::geteuid() != 0) {
    std::ofstream(folder_ / "mf1x2prm") << "x";
    fs::permissions(folder_ / "mf1x2prm", fs::perms::none);
    ReceiptRead denied = store.read("mf1x2prm", 0, 10);
    EXPECT_EQ(denied.found, Found::Unreadable);
    EXPECT_EQ(denied.reason, "not permitted");
  }
}

// A delete the file system refuses answers a failure with a reason the page can name; the file
// stays. Each refusal needs a privilege of its own; a case the test cannot set up is passed over.
TEST_F(ReceiptStoreTest, ADeleteTheFileSystemRefusesSaysWhy) {
  struct Case {
    const char* name;
    const char* reason;
    // Makes the file system refuse deleting file from folder; false when it cannot here.
    std::function<bool(const fs::path& folder, const fs::path& file)> refuse;
    std::function<void(const fs::path& folder, const fs::path& file)> undo;
  };
  auto immutable = [](const fs::path& file, bool on) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                (flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (fd >= 0) ::close(fd);
    return done;
  };
  const Case cases[] = {
      {"immutable file", "cannot delete: not permitted",
       [&](const fs::path&, const fs::path& file) { return immutable(file, true); },
       [&](const fs::path&, const fs::path& file) { immutable(file, false); }},
      {"read-only file system", "cannot delete: read-only file system",
       [](const fs::path& folder, const fs::path&) {
         if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
         if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0) return true;
         ::umount(folder.c_str());
         return false;
       },
       [](const fs::path& folder, const fs::path&) { ::umount(folder.c_str()); }},
      {"folder without write permission", "cannot delete: not permitted",
       [](const fs::path& folder, const fs::path&) {
         return ::geteuid() != 0 && ::chmod(folder.c_str(), 0500) == 0;  // root may write anyway
       },
       [](const fs::path& folder, const fs::path&) { ::chmod(folder.c_str(), 0700); }},
  };
  int tried = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(open().put_part("mf1x2abc", 0, 3, "", bytes_of("alt")).status, 201);
    const fs::path file = folder_ / "mf1x2abc";
    if (!c.refuse(folder_, file)) {
      std::cout << "passed over here: " << c.name << "\n";
      continue;
    }
    ++tried;
    // Opened as the next start would find it, after the file system changed.
    StoreReply reply = open().remove("mf1x2abc");
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.text, c.reason);
    EXPECT_TRUE(fs::exists(file));
    c.undo(folder_, file);
    EXPECT_EQ(open().remove("mf1x2abc").status, 204);
  }
  if (tried == 0) GTEST_SKIP() << "no case could be set up here";
}

// Puts of different receipts from several threads at once, each in several parts: every file is
// its own put's bytes, whole.
TEST_F(ReceiptStoreTest, PutsOfDifferentReceiptsFromSeveralThreadsStayApart) {
  ReceiptStore store = open();
  constexpr int THREADS = 8, EACH = 25, PARTS = 4, PART = 1000;
  auto id_of = [](int thread, int n) { return "mf1x2" + std::to_string(100 + thread) + std::to_string(1000 + n); };
  auto bytes_for = [](const std::string& id) {
    std::string bytes(PARTS * PART, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = id[(i * 7) % id.size()] + static_cast<char>(i % 5);
    return bytes;
  };
  std::vector<std::thread> threads;
  std::vector<int> failures(THREADS, 0);
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      Page page{store};
      for (int n = 0; n < EACH; ++n) {
        const std::string id = id_of(t, n), bytes = bytes_for(id);
        for (int p = 0; p < PARTS; ++p) {
          int want = p + 1 < PARTS ? 202 : 201;
          if (page.put(id, p * PART, bytes.size(), std::string_view(bytes).substr(p * PART, PART)).status != want) {
            ++failures[t];
          }
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(THREADS, 0));
  int wrong = 0;
  for (int t = 0; t < THREADS; ++t) {
    for (int n = 0; n < EACH; ++n) wrong += read_back(store, id_of(t, n)) != bytes_for(id_of(t, n));
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(names().size(), std::size_t{THREADS * EACH});
}

// Puts and deletes of one receipt from several threads at once take turns: a request that meets
// another is refused with its reason, a put goes on to its end, and what stays is one put's bytes,
// whole, or nothing.
TEST_F(ReceiptStoreTest, RequestsForOneReceiptFromSeveralThreadsTakeTurns) {
  ReceiptStore store = open();
  constexpr int PUTTERS = 4, DELETERS = 2, ROUNDS = 200, PARTS = 4, PART = 500;
  const std::string id = "mf1x2one";
  auto bytes_for = [](int thread) { return std::string(PARTS * PART, static_cast<char>('a' + thread)); };
  const std::set<std::string> reasons = {"another request for this receipt is on its way",
                                         "another put of this receipt is on its way",
                                         "a put of this receipt is on its way"};
  std::vector<std::thread> threads;
  std::vector<std::vector<std::string>> odd(PUTTERS + DELETERS);
  for (int t = 0; t < PUTTERS + DELETERS; ++t) {
    threads.emplace_back([&, t] {
      Page page{store};
      auto note = [&](const StoreReply& reply, std::set<int> fine) {
        if (!fine.contains(reply.status) || (reply.status == 409 && !reasons.contains(reply.text))) {
          odd[t].push_back(std::to_string(reply.status) + " " + reply.text);
        }
      };
      for (int round = 0; round < ROUNDS; ++round) {
        if (t >= PUTTERS) {
          note(store.remove(id), {204, 409});
          continue;
        }
        const std::string bytes = bytes_for(t);
        for (int p = 0; p < PARTS;) {
          StoreReply reply = page.put(id, p * PART, bytes.size(), std::string_view(bytes).substr(p * PART, PART));
          note(reply, {p + 1 < PARTS ? 202 : 201, 409});
          if (reply.status == 409 && p == 0) break;  // another put has the receipt: this round is over
          if (reply.status != 409) ++p;              // a part that met another request goes again
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& seen : odd) EXPECT_EQ(seen, std::vector<std::string>{});
  const std::string stored = read_back(store, id);
  bool one_put = stored == "<missing>";
  for (int t = 0; t < PUTTERS; ++t) one_put = one_put || stored == bytes_for(t);
  EXPECT_TRUE(one_put) << stored.substr(0, 40);
  for (const std::string& name : names()) EXPECT_EQ(name, id) << "no put is left on its way";
}

}  // namespace
