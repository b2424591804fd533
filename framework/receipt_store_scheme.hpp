// The receipt store as the collector's page reaches it: requests to RECEIPT_STORE_PATH on the content
// scheme, allowed only with the store key that the top frame of the shell's own page is handed
// once at its start. GET reads a receipt's bytes (streamed from disk), PUT stores one part of them,
// DELETE removes them. A second request for a receipt while one is being carried out, and a DELETE
// while a put of it is on its way, are refused with 409: the page tries again shortly. A page that
// loads in the view gives up the puts of the page before. The disk work runs on the blocking pool;
// every request is finished back on the main thread. Refusals answer with a 4xx/5xx status and
// their reason as plain text, short and in English (the page says it in its own words).
// A read also goes as a page command, part by part with the same key: the engine hands a scheme's
// response to the page in 8 KiB pieces, one message each, which makes a large file slow to read.
#pragma once

#include "result.hpp"

#include <cstdint>
#include <string>
#include <string_view>

struct CommandRequest;

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

inline constexpr const char* RECEIPT_STORE_PATH = "/.store/";
inline constexpr const char* RECEIPT_STORE_KEY_HEADER = "X-Quilvo-Store";
// The page command that reads a part: args {key, id, offset, length}; answers with the raw text
// "<size> <base64>", the file's whole size and at most length bytes from offset (none at or past the
// end; length at most RECEIPT_READ_PART, its default), or null when nothing is stored. A text is
// what the engine carries to the page whole and fast; a reply's ArrayBuffer arrives as an empty object.
// With ids (an array of up to RECEIPT_READ_MANY) in place of id and offset, it reads the first
// length bytes of each, length times their count at most RECEIPT_READ_PART: one line per id in
// their order, "<size> <base64>" as above, "null" when nothing is stored, "!" when the read was
// refused. Small receipts read so pay one trip through the channel for many.
inline constexpr std::string_view RECEIPT_STORE_READ_COMMAND = "store_read";
inline constexpr std::uint64_t RECEIPT_READ_PART = std::uint64_t{8} << 20;
inline constexpr std::size_t RECEIPT_READ_MANY = 64;

// Opens the store in folder with a fresh key, from now on served to the page. Call it only while
// this process holds the data folder: opening removes what unfinished puts left there.
Result<> attach_receipt_store(const std::string& folder);

// The top-frame script that hands the page the store's key, once; empty while no store is attached.
std::string receipt_store_page_script();

// Answers request when it is addressed to the store (true); false for every other address.
bool serve_receipt_store(WebKitURISchemeRequest* request);

// Takes the read command (true; answered from the blocking pool); false, request untouched, for
// any other command.
bool take_receipt_store_command(CommandRequest& request);
