// Downloads go into the user's Downloads folder under the name the page suggests, and never
// overwrite a file: a taken name gets " (2)", " (3)", ... before its extension. While a download
// is written it carries the name with ".part" after it, and takes its own name only when complete.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

typedef struct _WebKitNetworkSession WebKitNetworkSession;

// What a file system takes as one name, less room for the partial name's suffix.
inline constexpr std::size_t MAX_FILE_NAME_BYTES = 255;
inline constexpr std::string_view PARTIAL_SUFFIX = ".part";
inline constexpr std::size_t MAX_DOWNLOAD_NAME_BYTES = MAX_FILE_NAME_BYTES - PARTIAL_SUFFIX.size();

// The page's suggested name as one plain file name: no folder part, never "." or "..".
std::string safe_download_name(std::string_view suggested);

// The first free path folder/name, folder/name (2), ... as exists reports; the number goes before
// the last extension ("Quilvo Accounting 2026-10 (2).zip"). A name longer than
// MAX_DOWNLOAD_NAME_BYTES loses the end of its stem, cut between two characters; the extension stays.
std::string unique_download_path(std::string_view folder, std::string_view name,
                                 const std::function<bool(const std::string& path)>& exists);

// The user's Downloads folder, else the home folder.
std::string downloads_folder();

// Why a download could not be saved into folder: "space" (the folder's file system has less room
// than needed bytes, or the engine says so), "unwritable" (no folder there, or one that takes no
// files), else "other".
std::string download_failure_reason(const std::string& folder, std::uint64_t needed, const char* engine_message);

// The page's side: a function the top frame of the shell's own page defines, told of the
// downloads it started with one JSON text {"url", "phase": "started"} once the download has a
// destination, then {"url", "phase": "done", "ok", "reason"} once its file is complete under its
// own name (ok) or could not be saved (reason as above). url is the address the page downloaded.
inline constexpr const char* DOWNLOAD_PAGE_HOOK = "__quilvoDownload";

// Saves every download of the session as described above; a finished file gets file_mode.
void attach_downloads(WebKitNetworkSession* session, mode_t file_mode);
