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
#include <utility>

namespace {

constexpr std::string_view ID_DIGITS = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view PART_SUFFIX = ".part";

std::string part_name(std::string_view id) { return std::string(id) + std::string(PART_SUFFIX); }

StoreReply refused(int status, std::string reason) { return {status, std::move(reason)}; }

// A full disk (or quota) is the one write failure the user can act on; it gets a status of its own.
StoreReply write_failure(int error) {
  if (error == ENOSPC || error == EDQUOT) return refused(507, "disk full");
  return refused(500, std::string("write failed: ") + std::strerror(error));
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

}  // namespace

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

Result<ReceiptStore> ReceiptStore::open(const std::string& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return make_error("cannot make " + folder + ": " + std::strerror(errno));
  }
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return make_error("cannot open " + folder + ": " + std::strerror(errno));
  ::fchmod(fd, 0700);
  remove_unfinished_parts(fd);
  return ReceiptStore(fd);
}

ReceiptStore::ReceiptStore(ReceiptStore&& other) noexcept : folder_(std::exchange(other.folder_, -1)) {}

ReceiptStore::~ReceiptStore() {
  if (folder_ >= 0) ::close(folder_);
}

StoreReply ReceiptStore::put_part(std::string_view id, std::uint64_t offset, std::uint64_t size,
                                  std::span<const std::uint8_t> bytes) const {
  if (!is_receipt_id(id)) return refused(400, "not a receipt id");
  const std::string part = part_name(id);
  // A refused part ends its put: what came before it is no longer a file on its way.
  auto end_put = [&](StoreReply reply) {
    ::unlinkat(folder_, part.c_str(), 0);
    return reply;
  };
  if (bytes.size() > MAX_STORE_PART) return end_put(refused(413, "part larger than a part may be"));
  if (offset > size || bytes.size() > size - offset) return end_put(refused(413, "body larger than the declared size"));
  if (bytes.empty() && size > 0) return end_put(refused(400, "empty part"));

  int fd = offset == 0 ? ::openat(folder_, part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600)
                       : ::openat(folder_, part.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return refused(409, "no put of this receipt is under way");
    return end_put(write_failure(errno));
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || static_cast<std::uint64_t>(status.st_size) != offset) {
    ::close(fd);
    return end_put(refused(409, "part out of order"));
  }
  if (!write_all(fd, bytes, offset)) {
    int error = errno;
    ::close(fd);
    return end_put(write_failure(error));
  }
  if (offset + bytes.size() < size) {
    ::close(fd);
    return {202, {}};
  }
  // The last part: the bytes reach the disk before the name does, and the name before the answer.
  if (::fsync(fd) != 0) {
    int error = errno;
    ::close(fd);
    return end_put(write_failure(error));
  }
  ::close(fd);
  if (::renameat(folder_, part.c_str(), folder_, std::string(id).c_str()) != 0) return end_put(write_failure(errno));
  ::fsync(folder_);
  return {201, std::to_string(size)};
}

ReceiptStore::Opened ReceiptStore::open_for_reading(std::string_view id) const {
  if (!is_receipt_id(id)) return {-1, 0, refused(400, "not a receipt id")};
  int fd = ::openat(folder_, std::string(id).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return {-1, 0, refused(404, "no file stored for this receipt")};
    return {-1, 0, refused(500, std::string("cannot read: ") + std::strerror(errno))};
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return {-1, 0, refused(500, "not a file")};
  }
  return {fd, static_cast<std::uint64_t>(status.st_size), {}};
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
      const std::string why = got < 0 ? std::strerror(errno) : "the file ended early";
      ::close(opened.fd);
      return {{}, 0, refused(500, "cannot read: " + why)};
    }
    done += static_cast<std::size_t>(got);
  }
  ::close(opened.fd);
  return part;
}

StoreReply ReceiptStore::remove(std::string_view id) const {
  if (!is_receipt_id(id)) return refused(400, "not a receipt id");
  ::unlinkat(folder_, part_name(id).c_str(), 0);
  if (::unlinkat(folder_, std::string(id).c_str(), 0) != 0 && errno != ENOENT) {
    return refused(500, std::string("cannot delete: ") + std::strerror(errno));
  }
  return {204, {}};
}
