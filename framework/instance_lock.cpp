// The data folder's instance lock.
#include "instance_lock.hpp"

#include <glib.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace {
constexpr const char* LOCK_FILE = "instance.lock";
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::optional<InstanceLock>> InstanceLock::take(const std::string& folder) {
  std::string path = folder + "/" + LOCK_FILE;
  // Close-on-exec: a program started from here (a browser, the web view's processes) must not
  // keep the lock after this process has ended.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return make_error("Die Sperrdatei " + path + " kann nicht geöffnet werden: " + g_strerror(errno));
  InstanceLock lock(fd);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return std::optional<InstanceLock>();
    return make_error("Die Sperrdatei " + path + " kann nicht gesperrt werden: " + g_strerror(errno));
  }
  return std::optional<InstanceLock>(std::move(lock));
}
