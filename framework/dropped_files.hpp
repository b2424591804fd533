// Files a drop offered to a page. The page reads each one through the content scheme, under an
// address of its own, in parts that are read from disk as the page asks for them: the shell holds
// at most one part of a file at a time, and the page never learns a path.
#pragma once

#include <string>

typedef struct _GFile GFile;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

// The path under the shell's origin where dropped files' bytes are served.
inline constexpr const char* DROPPED_FILE_PATH = "/.dropped/";

// Offers file of the given type to the page of view; returns its address, or "" when none can
// be made. The page reads it as address + "/" + offset, from 0, in order, each part once; an empty
// part ends the file and the offer.
std::string offer_dropped_file(GFile* file, std::string type, WebKitWebView* view);

// Answers request when it asks for a part of a dropped file (true); false for every other address.
bool serve_dropped_file(WebKitURISchemeRequest* request);
