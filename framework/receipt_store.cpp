// The receipts' file store: every file is opened relative to the store's folder, by a name made from
// a checked id, never following a link.
#include "receipt_store.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

namespace {

constexpr std::string_view ID_DIGITS = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view PART_SUFFIX = ".part";

std::string part_name(std::string_view id) { return std::string(id) + std::string(PART_SUFFIX); }

StoreReply refused(int status, std::string reason) { return {status, std::move(reason)}; }

// The file system's refusals the page names to the user, in short words it maps to its own.
struct FailureReason {
  int error;
  std::string_view reason;
};
constexpr FailureReason FAILURE_REASONS[] = {
    {ENOSPC, "disk full"},     {EDQUOT, "disk full"},    {EROFS, "read-only file system"},
    {EPERM, "not permitted"},  {EACCES, "not permitted"}, {EIO, "disk error"},
};

std::string reason_of(int error) {
  for (const FailureReason& known : FAILURE_REASONS) {
    if (known.error == error) return std::string(known.reason);
  }
  return std::strerror(error);
}

// A full disk (or quota) is the one write failure the user can act on; it gets a status of its own.
StoreReply write_failure(int error) {
  if (error == ENOSPC || error == EDQUOT) return refused(507, reason_of(error));
  return refused(500, "write failed: " + reason_of(error));
}

// A decimal number of at most 15 digits (well past any file), no sign or blank.
bool parse_count(std::string_view text, std::uint64_t& value) {
  if (text.empty() || text.size() > 15 || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  value = 0;
  for (char c : text) value = value * 10 + static_cast<std::uint64_t>(c - '0');
  return true;
}

bool write_all(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  while (!bytes.empty()) {
    ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = EIO;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
    offset += static_cast<std::uint64_t>(written);
  }
  return true;
}

void remove_unfinished_parts(int folder) {
  int listing = ::dup(folder);
  if (listing < 0) return;
  DIR* dir = ::fdopendir(listing);
  if (!dir) {
    ::close(listing);
    return;
  }
  ::rewinddir(dir);
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name(entry->d_name);
    if (name.size() > PART_SUFFIX.size() && name.ends_with(PART_SUFFIX)) ::unlinkat(folder, entry->d_name, 0);
  }
  ::closedir(dir);
}

// A file of the folder, or why not: error is the open's errno, or 0 with foreign set when the name
// holds something that is no file of the store's own.
struct OwnFile {
  int fd = -1;
  int error = 0;
  bool foreign = false;
  struct stat status {};
};

// Every file of the store is opened here. Without following a link and without waiting (a FIFO
// would hold the thread for good), and kept only as a regular file with a single link: a symbolic
// or hard link placed in the folder would hand out, or write to, a file from elsewhere.
OwnFile open_own_file(int folder, const std::string& name, int flags, mode_t mode = 0) {
  OwnFile file;
  file.fd = ::openat(folder, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  if (file.fd < 0) {
    file.error = errno;
    // A symbolic link; a FIFO or socket nobody reads; a folder.
    file.foreign = file.error == ELOOP || file.error == ENXIO || file.error == EISDIR;
    return file;
  }
  if (::fstat(file.fd, &file.status) != 0 || !S_ISREG(file.status.st_mode) || file.status.st_nlink != 1) {
    ::close(std::exchange(file.fd, -1));
    file.foreign = true;
    return file;
  }
  // Blocking again, as whoever the descriptor is handed to expects.
  if (int now = ::fcntl(file.fd, F_GETFL); now >= 0) ::fcntl(file.fd, F_SETFL, now & ~O_NONBLOCK);
  return file;
}

constexpr std::string_view NOT_A_FILE = "not a regular file";
constexpr const char* BUSY = "another request for this receipt is on its way";

// A put between its first part and its last. Its file is touched only while its id is busy.
struct PutOnItsWay {
  std::uint64_t size = 0;
  std::uint64_t written = 0;
  dev_t device = 0;  // the put's file, as its first part made it
  ino_t inode = 0;
  std::chrono::steady_clock::time_point last;  // of its latest part
  bool abandoned = false;
};

}  // namespace

struct ReceiptStore::Puts {
  std::mutex mutex;
  std::map<std::string, PutOnItsWay, std::less<>> on_their_way;  // by id
  // Ids with a request being carried out (a part written, a file deleted): one at a time per receipt.
  std::set<std::string, std::less<>> busy;
  Clock clock;

  bool stale(const PutOnItsWay& put) const { return put.abandoned || clock() - put.last >= STALE_PUT_AFTER; }
};

bool is_receipt_id(std::string_view id) {
  return id.size() >= 8 && id.size() <= 15 && id.find_first_not_of(ID_DIGITS) == std::string_view::npos;
}

Result<StoreAddress> parse_store_address(std::string_view address) {
  StoreAddress parsed;
  std::size_t query = address.find('?');
  parsed.id = std::string(address.substr(0, query));
  if (!is_receipt_id(parsed.id)) return make_error("not a receipt id");
  if (query == std::string_view::npos) return parsed;
  // Exactly "offset=<n>&size=<total>": anything else is not an address the page makes.
  std::string_view rest = address.substr(query + 1);
  constexpr std::string_view OFFSET = "offset=", SIZE = "&size=";
  std::size_t size_at = rest.find(SIZE);
  if (!rest.starts_with(OFFSET) || size_at == std::string_view::npos ||
      !parse_count(rest.substr(OFFSET.size(), size_at - OFFSET.size()), parsed.offset) ||
      !parse_count(rest.substr(size_at + SIZE.size()), parsed.size)) {
    return make_error("not a part address");
  }
  parsed.has_part = true;
  return parsed;
}

Result<ReceiptStore> ReceiptStore::open(const std::string& folder, Clock clock) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return make_error("cannot make " + folder + ": " + std::strerror(errno));
  }
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return make_error("cannot open " + folder + ": " + std::strerror(errno));
  ::fchmod(fd, 0700);
  remove_unfinished_parts(fd);
  if (!clock) clock = [] { return std::chrono::steady_clock::now(); };
  return ReceiptStore(fd, std::move(clock));
}

ReceiptStore::ReceiptStore(int folder, Clock clock) : folder_(folder), puts_(std::make_unique<Puts>()) {
  puts_->clock = std::move(clock);
}

ReceiptStore::ReceiptStore(ReceiptStore&& other) noexcept
    : folder_(std::exchange(other.folder_, -1)), puts_(std::move(other.puts_)) {}

ReceiptStore::~ReceiptStore() {
  if (folder_ >= 0) ::close(folder_);
}

namespace {

// What a part says of itself, whatever put it belongs to.
std::optional<StoreReply> refuse_part(std::uint64_t offset, std::uint64_t size, std::size_t length) {
  if (length > MAX_STORE_PART) return refused(413, "part larger than a part may be");
  if (offset > size || length > size - offset) return refused(413, "body larger than the declared size");
  if (length == 0) return refused(400, "empty part");
  return std::nullopt;
}

// Writes a part of put, whose id the caller holds busy: no one else touches its file meanwhile. The
// first part makes the put's file afresh; each later one finds the very file it made, as long as
// what came before. A failure removes the put's file.
StoreReply write_part(int folder, std::string_view id, PutOnItsWay& put, std::uint64_t offset,
                      std::span<const std::uint8_t> bytes) {
  const std::string part = part_name(id);
  if (offset == 0) ::unlinkat(folder, part.c_str(), 0);  // a stale put's, which this one replaces
  OwnFile file = offset == 0 ? open_own_file(folder, part, O_WRONLY | O_CREAT | O_EXCL, 0600)
                             : open_own_file(folder, part, O_WRONLY);
  auto fail = [&](StoreReply reply) {
    if (file.fd >= 0) ::close(file.fd);
    ::unlinkat(folder, part.c_str(), 0);
    return reply;
  };
  if (file.fd < 0) {
    if (file.foreign) return fail(refused(500, std::string(NOT_A_FILE)));
    if (file.error == ENOENT) return fail(refused(500, "the put's file is gone"));
    return fail(write_failure(file.error));
  }
  if (offset == 0) {
    put.device = file.status.st_dev;
    put.inode = file.status.st_ino;
  } else if (file.status.st_dev != put.device || file.status.st_ino != put.inode ||
             static_cast<std::uint64_t>(file.status.st_size) != offset) {
    return fail(refused(500, "the put's file was changed"));
  }
  if (!write_all(file.fd, bytes, offset)) return fail(write_failure(errno));
  put.written = offset + bytes.size();
  if (put.written < put.size) {
    ::close(file.fd);
    return {202, {}};
  }
  // The last part: the bytes reach the disk before the name does, and the name before the answer.
  if (::fsync(file.fd) != 0) return fail(write_failure(errno));
  ::close(std::exchange(file.fd, -1));
  if (::renameat(folder, part.c_str(), folder, std::string(id).c_str()) != 0) return fail(write_failure(errno));
  ::fsync(folder);
  return {201, std::to_string(put.size)};
}

}  // namespace

StoreReply ReceiptStore::put_part(std::string_view id, std::uint64_t offset, std::uint64_t size,
                                  std::span<const std::uint8_t> bytes) {
  if (!is_receipt_id(id)) return refused(400, "not a receipt id");
  PutOnItsWay* put = nullptr;
  {
    std::lock_guard lock(puts_->mutex);
    auto found = puts_->on_their_way.find(id);
    PutOnItsWay* current = found == puts_->on_their_way.end() ? nullptr : &found->second;
    if (puts_->busy.contains(id)) return refused(409, BUSY);
    if (offset == 0) {
      // A second put leaves the one on its way alone, unless that one has been given up.
      if (current && !puts_->stale(*current)) return refused(409, "another put of this receipt is on its way");
      if (size == 0) return refused(400, "an empty file is not stored");
      if (auto why = refuse_part(offset, size, bytes.size())) return *why;
      put = &puts_->on_their_way[std::string(id)];
      *put = PutOnItsWay{};
      put->size = size;
    } else {
      std::optional<StoreReply> why = refuse_part(offset, size, bytes.size());
      if (!current) return why.value_or(refused(409, "no put of this receipt is on its way"));
      if (!why && size != current->size) why = refused(409, "the part declares another size than its put");
      if (!why && offset != current->written) why = refused(409, "part out of order");
      if (why) {
        // A part that does not fit leaves its put in doubt: the put is over.
        ::unlinkat(folder_, part_name(id).c_str(), 0);
        puts_->on_their_way.erase(found);
        return *why;
      }
      put = current;
    }
    puts_->busy.emplace(id);
  }
  // Map nodes stay where they are: put is valid while its id is busy, as nothing else erases it.
  StoreReply reply = write_part(folder_, id, *put, offset, bytes);
  std::lock_guard lock(puts_->mutex);
  puts_->busy.erase(puts_->busy.find(id));
  if (reply.status == 202) {
    put->last = puts_->clock();
  } else {
    puts_->on_their_way.erase(puts_->on_their_way.find(id));
  }
  return reply;
}

void ReceiptStore::abandon_puts() {
  std::lock_guard lock(puts_->mutex);
  for (auto& [id, put] : puts_->on_their_way) put.abandoned = true;
}

ReceiptStore::Opened ReceiptStore::open_for_reading(std::string_view id) const {
  if (!is_receipt_id(id)) return {-1, 0, refused(400, "not a receipt id")};
  OwnFile file = open_own_file(folder_, std::string(id), O_RDONLY);
  if (file.fd >= 0) return {file.fd, static_cast<std::uint64_t>(file.status.st_size), {}};
  if (file.foreign) return {-1, 0, refused(500, std::string(NOT_A_FILE))};
  if (file.error == ENOENT) return {-1, 0, refused(404, "no file stored for this receipt")};
  return {-1, 0, refused(500, "cannot read: " + reason_of(file.error))};
}

ReceiptStore::Part ReceiptStore::read_part(std::string_view id, std::uint64_t offset, std::uint64_t length) const {
  Opened opened = open_for_reading(id);
  if (opened.fd < 0) return {{}, 0, std::move(opened.reply)};
  Part part{{}, opened.size, {}};
  part.bytes.resize(static_cast<std::size_t>(std::min(length, opened.size - std::min(offset, opened.size))));
  std::size_t done = 0;
  while (done < part.bytes.size()) {
    ssize_t got = ::pread(opened.fd, part.bytes.data() + done, part.bytes.size() - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // Shorter than its size said: the file changed under the read, which a put never does in place.
      const std::string why = got < 0 ? reason_of(errno) : "the file ended early";
      ::close(opened.fd);
      return {{}, 0, refused(500, "cannot read: " + why)};
    }
    done += static_cast<std::size_t>(got);
  }
  ::close(opened.fd);
  return part;
}

StoreReply ReceiptStore::remove(std::string_view id) {
  if (!is_receipt_id(id)) return refused(400, "not a receipt id");
  {
    std::lock_guard lock(puts_->mutex);
    if (puts_->busy.contains(id)) return refused(409, BUSY);
    auto found = puts_->on_their_way.find(id);
    if (found != puts_->on_their_way.end()) {
      if (!puts_->stale(found->second)) return refused(409, "a put of this receipt is on its way");
      ::unlinkat(folder_, part_name(id).c_str(), 0);
      puts_->on_their_way.erase(found);
    }
    puts_->busy.emplace(id);
  }
  const int error = ::unlinkat(folder_, std::string(id).c_str(), 0) != 0 ? errno : 0;
  {
    std::lock_guard lock(puts_->mutex);
    puts_->busy.erase(puts_->busy.find(id));
  }
  if (error != 0 && error != ENOENT) return refused(500, "cannot delete: " + reason_of(error));
  return {204, {}};
}
