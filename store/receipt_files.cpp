// Opening, writing, reading and syncing the store's files with plain system calls.
#include "receipt_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

// The file system's refusals the page names to the user, in short words it maps to its own.
struct FailureReason {
  int error;
  std::string_view reason;
};
constexpr FailureReason FAILURE_REASONS[] = {
    {ENOSPC, "disk full"},     {EDQUOT, "disk full"},    {EROFS, "read-only file system"},
    {EPERM, "not permitted"},  {EACCES, "not permitted"}, {EIO, "disk error"},
};

// A symbolic link (ELOOP), a FIFO or socket nobody reads (ENXIO), a folder (EISDIR).
bool names_no_file(int error) { return error == ELOOP || error == ENXIO || error == EISDIR; }

}  // namespace

std::string reason_of(int error) {
  for (const FailureReason& known : FAILURE_REASONS) {
    if (known.error == error) return std::string(known.reason);
  }
  return std::strerror(error);
}

OwnFile open_own_file(int folder, const std::string& name, int flags, bool single_link, mode_t mode) {
  OwnFile file;
  file.fd = ::openat(folder, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  if (file.fd < 0) {
    file.error = errno;
    file.foreign = names_no_file(file.error);
    return file;
  }
  if (::fstat(file.fd, &file.status) != 0 || !S_ISREG(file.status.st_mode) ||
      (single_link && file.status.st_nlink != 1)) {
    ::close(std::exchange(file.fd, -1));
    file.foreign = true;
    return file;
  }
  // Blocking again, as a regular file's reads and writes expect.
  if (int now = ::fcntl(file.fd, F_GETFL); now >= 0) ::fcntl(file.fd, F_SETFL, now & ~O_NONBLOCK);
  return file;
}

NameCheck check_name_is(int folder, const std::string& name, int fd) {
  struct stat named {}, open {};
  if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return {false, errno, false};
  if (!S_ISREG(named.st_mode) || named.st_nlink != 1) return {false, 0, true};
  if (::fstat(fd, &open) != 0) return {false, errno, false};
  return {named.st_dev == open.st_dev && named.st_ino == open.st_ino, 0, false};
}

namespace {

// Moves all of bytes with move (pread or pwrite), part after part; a call that moves nothing before
// the end is an I/O error.
template <typename Byte, typename Move>
bool move_all(int fd, std::span<Byte> bytes, std::uint64_t offset, Move move) {
  while (!bytes.empty()) {
    ssize_t moved = move(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (moved < 0 && errno == EINTR) continue;
    if (moved <= 0) {
      if (moved == 0) errno = EIO;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(moved));
    offset += static_cast<std::uint64_t>(moved);
  }
  return true;
}

}  // namespace

bool write_all(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  return move_all(fd, bytes, offset, ::pwrite);
}

bool read_all(int fd, std::span<std::uint8_t> bytes, std::uint64_t offset) { return move_all(fd, bytes, offset, ::pread); }

int sync_folder(int folder) { return ::fsync(folder) == 0 ? 0 : errno; }

std::vector<std::string> names_ending(int folder, std::string_view suffix) {
  std::vector<std::string> names;
  int listing = ::dup(folder);
  DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing);
  if (!dir) {
    if (listing >= 0) ::close(listing);
    return names;
  }
  ::rewinddir(dir);
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name(entry->d_name);
    if (name.size() > suffix.size() && name.ends_with(suffix)) names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

void remove_names_ending(int folder, std::string_view suffix) {
  for (const std::string& name : names_ending(folder, suffix)) ::unlinkat(folder, name.c_str(), 0);
}

int open_store_folder(const std::string& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return -1;
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) ::fchmod(fd, 0700);
  return fd;
}
