// Writing, listing, keeping and dropping intake notes, each change on disk before it is answered.
#include "intake_notes.hpp"

#include "receipt_files.hpp"
#include "store_address.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>
#include <utility>

namespace {

constexpr std::string_view NOTE_SUFFIX = ".note";
// A note is first written under this suffix and renamed to NOTE_SUFFIX only after its fsync, so
// any file still ending in it was never finished.
constexpr std::string_view UNSYNCED_SUFFIX = ".note-new";

std::string note_file(std::string_view note) { return std::string(note) + std::string(NOTE_SUFFIX); }

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The notes an earlier run left, each as of page 0.
std::map<std::string, std::uint64_t> notes_in(int folder) {
  std::map<std::string, std::uint64_t> found;
  // names_ending returns only names longer than the suffix, so cutting it off never leaves an
  // empty name: "abc.note" becomes "abc".
  for (std::string name : names_ending(folder, NOTE_SUFFIX)) {
    name.resize(name.size() - NOTE_SUFFIX.size());
    // Names that are no store token are not loaded; they stay on disk untouched.
    if (is_store_token(name)) found.emplace(std::move(name), 0);
  }
  return found;
}

// The record's id, or null when it has none.
const std::string* id_of(const nlohmann::json& record) {
  auto found = record.find("id");
  // An id that is not a string, such as a number, counts as no id.
  return found != record.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

bool has_id(const nlohmann::json& record, std::string_view id) {
  const std::string* own = id_of(record);
  return own && *own == id;
}

}  // namespace

Result<> check_note_records(const nlohmann::json& records) {
  // An empty array is refused, so no note on disk is ever empty: put_on_disk removes the file
  // instead of writing "[]".
  if (!records.is_array() || records.empty()) return make_error("records must be a non-empty array");
  if (records.size() > MAX_NOTE_RECORDS) return make_error("a note holds at most " + std::to_string(MAX_NOTE_RECORDS) + " records");
  for (const nlohmann::json& record : records) {
    const std::string* id = record.is_object() ? id_of(record) : nullptr;
    if (!id || !is_receipt_id(*id)) return make_error("each record is an object with a receipt id as its id");
  }
  return {};
}

Result<IntakeNotes> IntakeNotes::open(const std::string& folder, ReceiptStore::FolderSync sync) {
  int fd = open_store_folder(folder);
  if (fd < 0) return make_error("cannot open " + folder + ": " + std::strerror(errno));
  // Files from a run that ended between creating and renaming a note are removed before the notes
  // are read.
  remove_names_ending(fd, UNSYNCED_SUFFIX);
  if (!sync) sync = sync_folder;
  return IntakeNotes(fd, std::move(sync), notes_in(fd));
}

IntakeNotes::IntakeNotes(int folder, ReceiptStore::FolderSync sync, std::map<std::string, std::uint64_t> notes)
    : folder_(folder), sync_(std::move(sync)), notes_(std::move(notes)) {}

// The mutex sits behind a unique_ptr because std::mutex cannot move; the moved-from object gets
// folder -1 so its destructor closes nothing.
IntakeNotes::IntakeNotes(IntakeNotes&& other) noexcept
    : folder_(std::exchange(other.folder_, -1)),
      sync_(std::move(other.sync_)),
      mutex_(std::move(other.mutex_)),
      notes_(std::move(other.notes_)) {}

IntakeNotes::~IntakeNotes() {
  if (folder_ >= 0) ::close(folder_);
}

Result<> IntakeNotes::put_on_disk(const std::string& note, const nlohmann::json& records) {
  return put_text_on_disk(note, records.empty() ? std::string() : records.dump());
}

Result<> IntakeNotes::put_text_on_disk(const std::string& note, const std::string& text) {
  const std::string name = note_file(note);
  auto failed = [](int error) { return make_error("cannot write the note: " + reason_of(error)); };
  if (text.empty()) {
    // A note that is already gone counts as removed.
    if (::unlinkat(folder_, name.c_str(), 0) != 0 && errno != ENOENT) return failed(errno);
  } else {
    const std::string unsynced = note + std::string(UNSYNCED_SUFFIX);
    ::unlinkat(folder_, unsynced.c_str(), 0);
    OwnFile file = open_own_file(folder_, unsynced, O_WRONLY | O_CREAT | O_EXCL, true, 0600);
    if (file.fd < 0) return failed(file.foreign ? EEXIST : file.error);
    const bool written = write_all(file.fd, bytes_of(text), 0) && ::fsync(file.fd) == 0;
    // Saved before close, which may overwrite errno.
    const int error = errno;
    ::close(file.fd);
    if (!written || ::renameat(folder_, unsynced.c_str(), folder_, name.c_str()) != 0) {
      // When the write succeeded, the failure came from renameat, so the current errno is the one
      // to report.
      const int why = written ? errno : error;
      ::unlinkat(folder_, unsynced.c_str(), 0);
      return failed(why);
    }
  }
  // Syncing the folder makes the rename or the removal itself durable; a change is not answered
  // until it is done.
  if (int error = sync_(folder_); error != 0) return failed(error);
  return {};
}

nlohmann::json IntakeNotes::records_of(const std::string& note) const {
  OwnFile file = open_own_file(folder_, note_file(note), O_RDONLY, true);
  if (file.fd < 0) return nlohmann::json(nlohmann::json::value_t::discarded);
  // Reads at most one byte past the limit, which caps memory for an oversized file and usually
  // leaves text that no longer parses.
  std::string text(static_cast<std::size_t>(std::min<off_t>(file.status.st_size, MAX_NOTE_BYTES + 1)), '\0');
  const bool read = read_all(file.fd, {reinterpret_cast<std::uint8_t*>(text.data()), text.size()}, 0);
  ::close(file.fd);
  // Parsing without exceptions yields discarded JSON for bad text, which check_note_records then
  // refuses as not an array.
  auto records = read ? nlohmann::json::parse(text, nullptr, false) : nlohmann::json(nlohmann::json::value_t::discarded);
  if (!check_note_records(records)) return nlohmann::json(nlohmann::json::value_t::discarded);
  return records;
}

Result<std::string> IntakeNotes::write(const nlohmann::json& records, std::uint64_t page) {
  if (auto fine = check_note_records(records); !fine) return fine.error();
  const std::string text = records.dump();
  if (text.size() > MAX_NOTE_BYTES) return make_error("a note holds at most " + std::to_string(MAX_NOTE_BYTES) + " bytes of records");
  // The lock is taken only after the records are checked and dumped, so that work does not hold up
  // other callers.
  std::lock_guard lock(*mutex_);
  std::string note = make_store_token();
  if (auto written = put_text_on_disk(note, text); !written) return written.error();
  // The note is recorded only once its file and folder are synced, so a failed write leaves notes_
  // unchanged.
  notes_[note] = page;
  return note;
}

IntakeNotes::Listing IntakeNotes::list_before(std::uint64_t page) {
  std::lock_guard lock(*mutex_);
  Listing listing;
  for (const auto& [note, written_by] : notes_) {
    // Excludes notes of the asking page and later ones: for page 3, notes from pages 1 and 2 and
    // from an earlier run (page 0) are listed.
    if (written_by >= page) continue;
    nlohmann::json records = records_of(note);
    // A damaged note stays in notes_ and on disk; it is only named in the listing.
    if (records.is_discarded()) {
      listing.damaged.push_back(note);
      continue;
    }
    listing.notes.push_back({{"note", note}, {"records", std::move(records)}});
  }
  return listing;
}

Result<> IntakeNotes::keep(std::string_view note, const std::vector<std::string>& ids) {
  std::lock_guard lock(*mutex_);
  auto known = notes_.find(std::string(note));
  if (known == notes_.end()) return {};
  nlohmann::json records = records_of(known->first), kept = nlohmann::json::array();
  if (records.is_discarded()) return {};  // a damaged note stays as it is, for a person to look at
  // A set, as a note may hold a whole large batch.
  const std::unordered_set<std::string> wanted(ids.begin(), ids.end());
  for (nlohmann::json& record : records) {
    const std::string* id = id_of(record);
    if (id && wanted.contains(*id)) kept.push_back(std::move(record));
  }
  // Every record was kept, so the file is not rewritten.
  if (kept.size() == records.size()) return {};
  if (auto done = put_on_disk(known->first, kept); !done) return done;
  // Forgotten only after its file is removed, so memory and disk agree when the removal fails.
  if (kept.empty()) notes_.erase(known);
  return {};
}

Result<> IntakeNotes::drop(std::string_view id) {
  std::lock_guard lock(*mutex_);
  for (auto known = notes_.begin(); known != notes_.end();) {
    // Advanced before the body, which may erase here, so the loop never steps from an erased
    // iterator.
    auto here = known++;
    nlohmann::json records = records_of(here->first);
    if (records.is_discarded()) continue;
    const std::size_t before = records.size();
    records.erase(std::remove_if(records.begin(), records.end(), [&](const nlohmann::json& r) { return has_id(r, id); }),
                  records.end());
    if (records.size() == before) continue;
    // A failed write stops the loop; notes changed before it stay changed.
    if (auto done = put_on_disk(here->first, records); !done) return done;
    if (records.empty()) notes_.erase(here);
  }
  return {};
}
