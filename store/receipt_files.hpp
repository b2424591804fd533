// The store's files on disk: every one is opened relative to the store's folder, by a name made from
// a checked id, never following a link and never waiting on a FIFO. No GTK and no page here.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view NOT_A_FILE = "not a regular file";

// Short English for an errno, as the page names it to the user ("disk full", "not permitted", ...).
std::string reason_of(int error);

// A file of the folder, or why not: error is the open's errno, or 0 with foreign set when the name
// holds something that is no regular file (a link, a FIFO, a folder).
struct OwnFile {
  int fd = -1;
  int error = 0;
  bool foreign = false;
  struct stat status {};
};

// Opens name in folder. single_link also takes a regular file with a second name as foreign: a put
// or delete must never reach a file from elsewhere through a hard link, while a read may.
OwnFile open_own_file(int folder, const std::string& name, int flags, bool single_link, mode_t mode = 0);

// Whether name in folder is still the very file open as fd, regular and with one link; the errno of
// looking (ENOENT when gone) or 0 with foreign set as for OwnFile.
struct NameCheck {
  bool same = false;
  int error = 0;
  bool foreign = false;
};
NameCheck check_name_is(int folder, const std::string& name, int fd);

// Writes or reads all of bytes at offset; false with errno set when the file refused (EIO for a
// file that ended early).
bool write_all(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset);
bool read_all(int fd, std::span<std::uint8_t> bytes, std::uint64_t offset);

// Writes the folder's entries to disk; 0 or the errno.
int sync_folder(int folder);

// The names in folder that end in suffix (and hold more than it).
std::vector<std::string> names_ending(int folder, std::string_view suffix);
// Removes the names in folder ending in suffix: what an ended run left half-written.
void remove_names_ending(int folder, std::string_view suffix);

// Opens folder (made with mode 0700 when missing, and set to it); -1 with errno on failure.
int open_store_folder(const std::string& folder);
