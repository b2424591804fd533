// The shell's per-user data folder, where the web view keeps the page's storage: private to the
// user and writable, or the shell does not start on it.
#pragma once

#include "result.hpp"

#include <sys/types.h>

#include <string>

// The file-creation mask of the process from here on: what it creates, the web view's processes
// started later included, is for the user alone. Returns the mask it replaces.
mode_t make_new_files_private();

// The mask the process had before make_new_files_private: what a program started on the user's
// behalf (a browser, a mail program) keeps, and what the user's downloads are made with.
mode_t user_file_mask();

// Creates folder (and its missing parents) with mode 0700, takes group and other rights off an
// existing one, and checks that a file can be written there. The error, in German, names the folder.
Result<> prepare_data_folder(const std::string& folder);
