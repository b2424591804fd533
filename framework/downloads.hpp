// Downloads go into the user's Downloads folder under the name the page suggests, and never
// overwrite a file: a taken name gets " (2)", " (3)", ... before its extension.
#pragma once

#include <functional>
#include <string>
#include <string_view>

typedef struct _WebKitNetworkSession WebKitNetworkSession;

// The page's suggested name as one plain file name: no folder part, never "." or "..".
std::string safe_download_name(std::string_view suggested);

// The first free path folder/name, folder/name (2), ... as exists reports; the number goes before
// the last extension ("Quilvo Accounting 2026-10 (2).zip").
std::string unique_download_path(std::string_view folder, std::string_view name,
                                 const std::function<bool(const std::string& path)>& exists);

// The user's Downloads folder, else the home folder.
std::string downloads_folder();

// Saves every download of the session as described above.
void attach_downloads(WebKitNetworkSession* session);
