// Intake notes: written to disk whole, listed only to the pages after the one that wrote them,
// kept in part or removed, a deleted receipt dropped from them, and a damaged one skipped.
#include "intake_notes.hpp"
#include "store_address.hpp"
#include "store_folder_test_base.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Builds an array of minimal receipt records, each with a receipt id, a file name and a size.
Json records(std::initializer_list<const char*> ids) {
  Json all = Json::array();
  for (const char* id : ids) all.push_back({{"id", id}, {"name", std::string("beleg ") + id + ".pdf"}, {"size", 3}});
  return all;
}

class IntakeNotesTest : public StoreFolderTest {
 protected:
  // Each call opens a fresh instance over the fixture's folder, so a second open sees only what is
  // on disk.
  IntakeNotes open() {
    auto notes = IntakeNotes::open(folder_.string());
    EXPECT_TRUE(notes) << notes.error().message;
    return std::move(notes.value());
  }
};

// write tags a note with the page number, and list_before(n) lists notes from pages below n.
// Written by page 1, it is absent at list_before(1) and present at list_before(2); the page-2 note
// stays hidden there; after reopening, both count as earlier than page 1.
TEST_F(IntakeNotesTest, ANoteIsListedToTheLaterPagesAndAtTheNextStart) {
  IntakeNotes notes = open();
  auto first = notes.write(records({"mf1x2aaa", "mf1x2bbb"}), 1);
  ASSERT_TRUE(first) << first.error().message;
  // The returned note name is a store token, and the file on disk is that token plus ".note".
  EXPECT_TRUE(is_store_token(first.value()));
  EXPECT_EQ(names(), std::vector<std::string>{first.value() + ".note"}) << "on disk, under its own name only";
  EXPECT_EQ(notes.list_before(1).notes, Json::array()) << "not to the page that wrote it";
  const Json listed = Json::array({{{"note", first.value()}, {"records", records({"mf1x2aaa", "mf1x2bbb"})}}});
  EXPECT_EQ(notes.list_before(2).notes, listed) << "to the page that loaded after";
  auto second = notes.write(records({"mf1x2ccc"}), 2);
  ASSERT_TRUE(second);
  EXPECT_EQ(notes.list_before(2).notes, listed);
  IntakeNotes again = open();
  EXPECT_EQ(again.list_before(1).notes.size(), 2u) << "a start finds both as earlier notes";
}

TEST_F(IntakeNotesTest, KeepingRewritesTheNoteOrRemovesIt) {
  IntakeNotes notes = open();
  const std::string note = notes.write(records({"mf1x2aaa", "mf1x2bbb", "mf1x2ccc"}), 1).value();
  // keep retains only the listed ids that the note holds, so the unknown zzz id is ignored;
  // keeping none deletes the file.
  ASSERT_TRUE(notes.keep(note, {"mf1x2bbb", "mf1x2zzz"}));
  EXPECT_EQ(notes.list_before(2).notes[0]["records"], records({"mf1x2bbb"}));
  EXPECT_EQ(open().list_before(1).notes[0]["records"], records({"mf1x2bbb"})) << "as on disk";
  ASSERT_TRUE(notes.keep(note, {}));
  EXPECT_EQ(notes.list_before(2).notes, Json::array());
  EXPECT_EQ(names(), std::vector<std::string>{});
  // An unknown note name and a path-like one both report success and change nothing on disk.
  EXPECT_TRUE(notes.keep("0123456789abcdef", {})) << "an unknown note";
  EXPECT_TRUE(notes.keep("../x", {}));
}

TEST_F(IntakeNotesTest, ADeletedReceiptIsDroppedFromEveryNote) {
  IntakeNotes notes = open();
  // Both notes come from page 1; drop removes the id from every note, and a note left with no
  // records is deleted.
  const std::string one = notes.write(records({"mf1x2aaa", "mf1x2bbb"}), 1).value();
  const std::string two = notes.write(records({"mf1x2bbb"}), 1).value();
  ASSERT_TRUE(notes.drop("mf1x2bbb"));
  EXPECT_EQ(open().list_before(1).notes,
            Json::array({{{"note", one}, {"records", records({"mf1x2aaa"})}}})) << two << " is gone with its only record";
}

TEST_F(IntakeNotesTest, WhatIsNotANoteIsRefusedWithItsReason) {
  IntakeNotes notes = open();
  const std::string per_record = "each record is an object with a receipt id as its id";
  struct Case {
    const char* name;
    Json records;
    std::string error;
  };
  // MAX_NOTE_RECORDS + 1 entries, one over the limit; the "too large" case pads a single record to
  // MAX_NOTE_BYTES, so its records exceed the byte limit.
  Json too_many = Json::array();
  for (std::size_t i = 0; i <= MAX_NOTE_RECORDS; ++i) too_many.push_back({{"id", "mf1x2aaa"}});
  const Case cases[] = {
      {"not a list", Json::object({{"id", "mf1x2aaa"}}), "records must be a non-empty array"},
      {"empty", Json::array(), "records must be a non-empty array"},
      {"a record without id", Json::array({{{"name", "x"}}}), per_record},
      {"an id that is no receipt's", Json::array({{{"id", "../../x"}}}), per_record},
      {"an id as a number", Json::array({{{"id", 12345678}}}), per_record},
      {"a text as a record", Json::array({"mf1x2aaa"}), per_record},
      {"too many", too_many, "a note holds at most 100000 records"},
      {"too large", Json::array({{{"id", "mf1x2aaa"}, {"x", std::string(MAX_NOTE_BYTES, 'x')}}}),
       "a note holds at most 16777216 bytes of records"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto written = notes.write(c.records, 1);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, c.error);
  }
  // No refused write leaves a file behind.
  EXPECT_EQ(names(), std::vector<std::string>{});
}

// A note that is no longer JSON records (damaged on disk) is skipped and named, the others listed;
// an unfinished note of an ended run is gone at the next start.
TEST_F(IntakeNotesTest, ADamagedNoteIsSkippedAndNamed) {
  std::string good;
  {
    IntakeNotes notes = open();
    good = notes.write(records({"mf1x2aaa"}), 1).value();
  }
  // Truncated JSON and an array of non-records are damaged notes; the .note-new file stands for a
  // write that never finished.
  std::ofstream(folder_ / "0123456789abcdef.note") << "[{\"id\": \"mf1x2b";
  std::ofstream(folder_ / "abcdefabcdefabcd.note") << "[1, 2]";
  std::ofstream(folder_ / "fedcba9876543210.note-new") << "[{\"id\": \"mf1x2ccc\"}]";
  IntakeNotes notes = open();
  IntakeNotes::Listing listing = notes.list_before(1);
  EXPECT_EQ(listing.notes, Json::array({{{"note", good}, {"records", records({"mf1x2aaa"})}}}));
  // Damaged notes are named by token, without the extension.
  EXPECT_EQ(listing.damaged, (std::vector<std::string>{"0123456789abcdef", "abcdefabcdefabcd"}));
  // drop and keep report success but leave the damaged files untouched, while the finished note is
  // removed with its only record; the .note-new file was already removed at open.
  EXPECT_TRUE(notes.drop("mf1x2aaa"));
  EXPECT_TRUE(notes.keep("0123456789abcdef", {}));
  EXPECT_EQ(names(), (std::vector<std::string>{"0123456789abcdef.note", "abcdefabcdefabcd.note"}))
      << "damaged notes stay for a person to look at; the unfinished one is gone";
}

}  // namespace
