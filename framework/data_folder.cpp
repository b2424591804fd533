// Preparing the data folder.
#include "data_folder.hpp"

#include <glib.h>
#include <glib/gstdio.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

constexpr mode_t PRIVATE_FOLDER = 0700;
// Holds -1 until make_new_files_private first runs, and the mask found then afterwards; later
// calls leave it as it is, so it keeps the user's mask rather than 077.
std::atomic<int> user_mask{-1};  // the mask before make_new_files_private, once it has run

Error folder_error(std::string_view what, const std::string& folder, int error) {
  return make_error("Der Datenordner " + folder + " " + std::string(what) + ": " + g_strerror(error));
}

// Creating a file is the one test that holds for read-only mounts, access lists and the like.
Result<> probe_writing(const std::string& folder) {
  std::string probe = folder + "/.write-probe-XXXXXX";
  int fd = g_mkstemp_full(probe.data(), O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return folder_error("kann nicht beschrieben werden", folder, errno);
  // errno is saved at once because close and unlink may change it before the error is reported.
  const bool written = ::write(fd, "1", 1) == 1;
  const int error = errno;
  ::close(fd);
  ::unlink(probe.c_str());
  if (!written) return folder_error("kann nicht beschrieben werden", folder, error);
  return {};
}

}  // namespace

mode_t make_new_files_private() {
  const mode_t user = ::umask(077);
  // Only the first call records its predecessor, since a second call would just return 077.
  if (user_mask < 0) user_mask = static_cast<int>(user);
  return user;
}

mode_t user_file_mask() {
  if (user_mask >= 0) return static_cast<mode_t>(user_mask.load());
  // The mask can only be read by setting it, so 077 is set briefly and the mask found is restored.
  const mode_t current = ::umask(077);
  ::umask(current);
  return current;
}

Result<> prepare_data_folder(const std::string& folder) {
  if (g_mkdir_with_parents(folder.c_str(), PRIVATE_FOLDER) != 0) {
    return folder_error("kann nicht angelegt werden", folder, errno);
  }
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0) return folder_error("kann nicht angelegt werden", folder, errno);
  // Only a folder with group or other bits is changed, keeping its owner bits: 0755 becomes 0700.
  if ((status.st_mode & 077) != 0 && ::chmod(folder.c_str(), status.st_mode & PRIVATE_FOLDER) != 0) {
    return folder_error("kann nicht auf den eigenen Benutzer beschränkt werden", folder, errno);
  }
  return probe_writing(folder);
}
