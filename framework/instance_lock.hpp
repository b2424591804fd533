// One running copy per data folder: an exclusive lock on a file in the folder, held for the life
// of the process. It rests on the file system alone, so it holds whatever session bus each copy
// has, or none.
#pragma once

#include "result.hpp"

#include <optional>
#include <string>

class InstanceLock {
 public:
  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();  // releases the lock

  // The lock on folder's lock file; nothing when another process holds it. The error says why
  // the file could not be opened or locked.
  static Result<std::optional<InstanceLock>> take(const std::string& folder);

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};
