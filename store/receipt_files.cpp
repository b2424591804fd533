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

bool read_all(int fd, std::span<std::uint8_t> bytes, std::uint64_t offset) {
  while (!bytes.empty()) {
    ssize_t got = ::pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = EIO;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(got));
    offset += static_cast<std::uint64_t>(got);
  }
  return true;
}

int sync_folder(int folder) { return ::fsync(folder) == 0 ? 0 : errno; }

void remove_names_ending(int folder, std::string_view suffix) {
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
    if (name.size() > suffix.size() && name.ends_with(suffix)) ::unlinkat(folder, entry->d_name, 0);
  }
  ::closedir(dir);
}

int open_store_folder(const std::string& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return -1;
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) ::fchmod(fd, 0700);
  return fd;
}
