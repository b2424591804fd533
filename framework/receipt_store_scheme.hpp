// The receipt store as the collector's page reaches it: requests to RECEIPT_STORE_PATH on the content
// scheme, allowed only with the store key that the top frame of the shell's own page is handed
// once at its start. GET reads a receipt's bytes (streamed from disk), PUT stores one part of them,
// DELETE removes them. The disk work runs on the blocking pool; every request is finished back on
// the main thread. Refusals answer with a 4xx/5xx status and their reason as plain text.
#pragma once

#include "result.hpp"

#include <string>

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

inline constexpr const char* RECEIPT_STORE_PATH = "/.store/";
inline constexpr const char* RECEIPT_STORE_KEY_HEADER = "X-Quilvo-Store";

// Opens the store in folder with a fresh key, from now on served to the page. Call it only while
// this process holds the data folder: opening removes what unfinished puts left there.
Result<> attach_receipt_store(const std::string& folder);

// The top-frame script that hands the page the store's key, once; empty while no store is attached.
std::string receipt_store_page_script();

// Answers request when it is addressed to the store (true); false for every other address.
bool serve_receipt_store(WebKitURISchemeRequest* request);
