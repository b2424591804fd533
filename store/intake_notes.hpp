// Intake notes: what a batch is about to store, kept in the store's folder and on disk before the
// batch's first put, so a start after a crash can tell which noted receipts were kept. Each note is
// "<name>.note", a JSON array of the page's records (objects with a receipt id "id", otherwise
// opaque), written under a temporary name, synced, renamed and the folder synced.
#pragma once

#include "receipt_store.hpp"
#include "result.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t MAX_NOTE_RECORDS = 100000;
inline constexpr std::size_t MAX_NOTE_BYTES = 16777216;  // of the records' JSON text

class IntakeNotes {
 public:
  // Opens the notes in folder (the store's), removing what an ended run left half-written. The
  // notes found are of earlier pages.
  static Result<IntakeNotes> open(const std::string& folder, ReceiptStore::FolderSync sync = {});
  IntakeNotes(IntakeNotes&& other) noexcept;
  IntakeNotes& operator=(IntakeNotes&&) = delete;
  ~IntakeNotes();

  // Writes records as a new note of page (a count that grows with each page that loads) and answers
  // its name once it is on disk; the error says what is wrong with records or why it was not written.
  Result<std::string> write(const nlohmann::json& records, std::uint64_t page);

  // The notes of pages before page, as [{note, records}, ...]; damaged names the notes that are
  // skipped as they cannot be read as records.
  struct Listing {
    nlohmann::json notes = nlohmann::json::array();
    std::vector<std::string> damaged;
  };
  Listing list_before(std::uint64_t page);

  // Keeps only the records of the note whose id is in ids; removes the note when none is left. An
  // unknown note is left alone.
  Result<> keep(std::string_view note, const std::vector<std::string>& ids);

  // Drops the receipt from every note (its file was deleted).
  Result<> drop(std::string_view id);

 private:
  IntakeNotes(int folder, ReceiptStore::FolderSync sync, std::map<std::string, std::uint64_t> notes);
  // Writes records to note's file, or removes it when records is empty; the same for their JSON
  // text, empty for none.
  Result<> put_on_disk(const std::string& note, const nlohmann::json& records);
  Result<> put_text_on_disk(const std::string& note, const std::string& text);
  nlohmann::json records_of(const std::string& note) const;  // discarded JSON when damaged

  int folder_ = -1;
  ReceiptStore::FolderSync sync_;
  std::unique_ptr<std::mutex> mutex_ = std::make_unique<std::mutex>();
  std::map<std::string, std::uint64_t> notes_;  // name -> the page that wrote it (0: an earlier run)
};

// Whether records is what a note holds: an array of objects each with a receipt id "id", within
// the limits; the error says what is wrong.
Result<> check_note_records(const nlohmann::json& records);
