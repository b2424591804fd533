// The receipts' file store: one request per receipt at a time, each put one record.
#include "receipt_store.hpp"

#include "receipt_files.hpp"
#include "store_address.hpp"
#include "store_limits.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace {

constexpr const char* BUSY = "another request for this receipt is on its way";
constexpr const char* NO_SUCH_PUT = "no such put of this receipt";

StoreReply refused(int status, std::string reason) { return {status, std::move(reason)}; }

// A full disk (or quota) is the one write failure the user can act on; it gets a status of its own.
StoreReply write_failure(int error) {
  if (error == ENOSPC || error == EDQUOT) return refused(507, reason_of(error));
  return refused(500, "write failed: " + reason_of(error));
}

// What a part says of itself, whatever put it belongs to.
std::optional<StoreReply> refuse_part(std::uint64_t offset, std::uint64_t size, std::size_t length) {
  if (length > MAX_STORE_PART) return refused(413, "part larger than a part may be");
  if (offset > size || length > size - offset) return refused(413, "body larger than the declared size");
  if (length == 0) return refused(400, "empty part");
  return std::nullopt;
}

// What the store holds of one receipt: its put on its way, and whether a request for it is being
// carried out (a part written, its file deleted), which holds the receipt for that request alone.
struct Held {
  std::optional<PutRecord> put;
  bool busy = false;
};

}  // namespace

struct ReceiptStore::Receipts {
  std::mutex mutex;
  std::map<std::string, Held, std::less<>> held;  // by id; an entry only while it holds something
  Clock clock;
  FolderSync sync;

  using Entry = std::map<std::string, Held, std::less<>>::iterator;

  bool stale(const PutRecord& put) const { return clock() - put.last >= STALE_PUT_AFTER; }

  // The one place a put ends: its file closed and its part file removed, at once.
  static void end(int folder, Entry entry) {
    end_put(folder, entry->first, *entry->second.put);
    entry->second.put.reset();
  }
  void forget_if_empty(Entry entry) {
    if (!entry->second.put && !entry->second.busy) held.erase(entry);
  }
};

Result<ReceiptStore> ReceiptStore::open(const std::string& folder, Clock clock, FolderSync sync) {
  int fd = open_store_folder(folder);
  if (fd < 0) return make_error("cannot open " + folder + ": " + std::strerror(errno));
  remove_names_ending(fd, PART_SUFFIX);
  if (!clock) clock = [] { return std::chrono::steady_clock::now(); };
  if (!sync) sync = sync_folder;
  return ReceiptStore(fd, std::move(clock), std::move(sync));
}

ReceiptStore::ReceiptStore(int folder, Clock clock, FolderSync sync)
    : folder_(folder), receipts_(std::make_unique<Receipts>()) {
  receipts_->clock = std::move(clock);
  receipts_->sync = std::move(sync);
}

ReceiptStore::ReceiptStore(ReceiptStore&& other) noexcept
    : folder_(std::exchange(other.folder_, -1)), receipts_(std::move(other.receipts_)) {}

ReceiptStore::~ReceiptStore() {
  if (receipts_) {
    for (auto& [id, held] : receipts_->held) {
      if (held.put && held.put->file >= 0) ::close(held.put->file);
    }
  }
  if (folder_ >= 0) ::close(folder_);
}

namespace {

// Writes a part of put, whose receipt the caller holds: no one else touches the put meanwhile. The
// first part makes the part file afresh; each later one writes to the file the first one made, as
// long as the folder still names it. The last part commits: the bytes reach the disk before the
// name does, and the name before the answer; a name the folder could not keep is taken back.
StoreReply write_part(int folder, const ReceiptStore::FolderSync& sync, std::string_view id, PutRecord& put,
                      std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  const std::string part = part_name(id);
  if (offset == 0) {
    ::unlinkat(folder, part.c_str(), 0);  // whatever was placed under the name
    OwnFile file = open_own_file(folder, part, O_WRONLY | O_CREAT | O_EXCL, true, 0600);
    if (file.fd < 0) return file.foreign ? refused(500, std::string(NOT_A_FILE)) : write_failure(file.error);
    put.file = file.fd;
  } else if (NameCheck named = check_name_is(folder, part, put.file); !named.same) {
    if (named.foreign) return refused(500, std::string(NOT_A_FILE));
    if (named.error == ENOENT) return refused(500, "the put's file is gone");
    return refused(500, "the put's file was changed");
  }
  if (!write_all(put.file, bytes, offset)) return write_failure(errno);
  put.next = offset + bytes.size();
  if (put.next < put.total) return {202, offset == 0 ? put.token : std::string()};
  if (::fsync(put.file) != 0) return write_failure(errno);
  const std::string name(id);
  if (::renameat(folder, part.c_str(), folder, name.c_str()) != 0) return write_failure(errno);
  if (int error = sync(folder); error != 0) {
    ::unlinkat(folder, name.c_str(), 0);
    return write_failure(error);
  }
  return {201, std::to_string(put.total)};
}

}  // namespace

StoreReply ReceiptStore::put_part(std::string_view id, std::uint64_t offset, std::uint64_t size,
                                  std::string_view token, std::span<const std::uint8_t> bytes) {
  if (!is_receipt_id(id)) return refused(400, "not a receipt id");
  Receipts& r = *receipts_;
  Receipts::Entry entry;
  {
    std::lock_guard lock(r.mutex);
    entry = r.held.try_emplace(std::string(id)).first;
    Held& held = entry->second;
    std::optional<StoreReply> why;
    if (held.busy) {
      why = refused(409, BUSY);
    } else if (offset == 0) {
      if (held.put && r.stale(*held.put)) Receipts::end(folder_, entry);
      if (held.put) why = refused(409, "another put of this receipt is on its way");
      else if (!token.empty()) why = refused(400, "a put's first part names no put");
      else if (size == 0) why = refused(400, "an empty file is not stored");
      else why = refuse_part(offset, size, bytes.size());
      if (!why) held.put = PutRecord{make_store_token(), size, 0, -1, r.clock(), false};
    } else {
      why = refuse_part(offset, size, bytes.size());
      if (!held.put || token.empty() || held.put->token != token) {
        why = why.value_or(refused(409, NO_SUCH_PUT));
      } else {
        if (!why && size != held.put->total) why = refused(409, "the part declares another size than its put");
        if (!why && offset != held.put->next) why = refused(409, "part out of order");
        // A part that does not fit leaves its put in doubt: the put is over.
        if (why) Receipts::end(folder_, entry);
      }
    }
    if (why) {
      r.forget_if_empty(entry);
      return *why;
    }
    held.busy = true;
  }
  // Map nodes stay where they are: the record is ours while its receipt is held.
  PutRecord& put = *entry->second.put;
  StoreReply reply = write_part(folder_, r.sync, id, put, offset, bytes);
  std::lock_guard lock(r.mutex);
  entry->second.busy = false;
  if (reply.status == 202 && !put.ending) {
    put.last = r.clock();
  } else {
    if (reply.status == 202) reply = refused(409, NO_SUCH_PUT);  // ended by its page meanwhile
    Receipts::end(folder_, entry);
    r.forget_if_empty(entry);
  }
  return reply;
}

StoreReply ReceiptStore::give_up(std::string_view id, std::string_view token) {
  if (!is_receipt_id(id)) return refused(400, "not a receipt id");
  Receipts& r = *receipts_;
  std::lock_guard lock(r.mutex);
  auto entry = r.held.find(id);
  if (entry != r.held.end() && entry->second.put && entry->second.put->token == token) {
    if (entry->second.busy) {
      entry->second.put->ending = true;
    } else {
      Receipts::end(folder_, entry);
      r.forget_if_empty(entry);
    }
  }
  return {204, {}};
}

void ReceiptStore::end_page_puts() {
  Receipts& r = *receipts_;
  std::lock_guard lock(r.mutex);
  for (auto entry = r.held.begin(); entry != r.held.end();) {
    auto here = entry++;
    if (!here->second.put) continue;
    if (here->second.busy) {
      here->second.put->ending = true;
    } else {
      Receipts::end(folder_, here);
      r.forget_if_empty(here);
    }
  }
}

ReceiptRead ReceiptStore::read(std::string_view id, std::uint64_t offset, std::uint64_t length) const {
  using Found = ReceiptRead::Found;
  if (!is_receipt_id(id)) return {Found::Unreadable, 0, {}, "not a receipt id"};
  OwnFile file = open_own_file(folder_, std::string(id), O_RDONLY, false);
  if (file.fd < 0) {
    if (file.foreign) return {Found::Unreadable, 0, {}, std::string(NOT_A_FILE)};
    if (file.error == ENOENT) return {Found::Missing, 0, {}, {}};
    return {Found::Unreadable, 0, {}, reason_of(file.error)};
  }
  ReceiptRead done{Found::Bytes, static_cast<std::uint64_t>(file.status.st_size), {}, {}};
  done.bytes.resize(static_cast<std::size_t>(std::min(length, done.size - std::min(offset, done.size))));
  const bool whole = read_all(file.fd, {reinterpret_cast<std::uint8_t*>(done.bytes.data()), done.bytes.size()}, offset);
  const int error = errno;
  ::close(file.fd);
  if (!whole) return {Found::Unreadable, 0, {}, reason_of(error)};
  return done;
}

StoreReply ReceiptStore::remove(std::string_view id) {
  if (!is_receipt_id(id)) return refused(400, "not a receipt id");
  Receipts& r = *receipts_;
  Receipts::Entry entry;
  {
    std::lock_guard lock(r.mutex);
    entry = r.held.try_emplace(std::string(id)).first;
    if (entry->second.busy) return refused(409, BUSY);
    if (entry->second.put) {
      if (!r.stale(*entry->second.put)) return refused(409, "a put of this receipt is on its way");
      Receipts::end(folder_, entry);
    }
    entry->second.busy = true;
  }
  int error = ::unlinkat(folder_, std::string(id).c_str(), 0) != 0 ? errno : 0;
  if (error == 0) error = r.sync(folder_);
  {
    std::lock_guard lock(r.mutex);
    entry->second.busy = false;
    r.forget_if_empty(entry);
  }
  if (error != 0 && error != ENOENT) return refused(500, "cannot delete: " + reason_of(error));
  return {204, {}};
}
