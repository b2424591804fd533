// The receipts' bytes on disk, in a folder of the private data folder: one file per receipt, named by
// its id and nothing else. A put arrives in parts and becomes the receipt's file only when its last
// part is written and on disk, so a half-written file is never read as a receipt's bytes.
// No GTK here; the content scheme and the read command answer the page with it (store_scheme.hpp,
// store_commands.hpp).
#pragma once

#include "put_record.hpp"
#include "result.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

// The folder inside the data folder.
inline constexpr std::string_view RECEIPT_STORE_FOLDER = "receipts";

// What the store answers a put or delete: an HTTP status and its text (a refusal's reason, a first
// part's put token, a committed put's size).
struct StoreReply {
  int status = 200;
  std::string text;
};

// What a read found: bytes of the receipt's file (and its whole size), no file at all, or something
// that cannot be read, with the reason.
struct ReceiptRead {
  enum class Found { Bytes, Missing, Unreadable };
  Found found = Found::Missing;
  std::uint64_t size = 0;
  std::string bytes;
  std::string reason;
};

class ReceiptStore {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // Writes the folder's entries to disk: 0 or the errno (a test brings one that fails).
  using FolderSync = std::function<int(int folder)>;

  // Opens folder (made with mode 0700 when missing) and removes the parts of puts that an earlier
  // run left unfinished: only one running copy uses a data folder. clock tells when a put has gone
  // stale (the steady clock unless a test brings its own).
  static Result<ReceiptStore> open(const std::string& folder, Clock clock = {}, FolderSync sync = {});
  ReceiptStore(ReceiptStore&& other) noexcept;
  ReceiptStore& operator=(ReceiptStore&&) = delete;
  ~ReceiptStore();

  // Writes bytes at offset of the receipt's put of size bytes in all. A put's first part (offset 0,
  // no put token) fixes its size and the order of the rest and answers 202 with the put's token;
  // each later part names that token, comes at the end of what is written and declares the same
  // size. The part that reaches size commits the file (201, its size as text), earlier ones answer
  // 202. Refused, each with its reason and leaving everything as it was: a put of no bytes, a first
  // part while another put of the receipt is on its way (unless that one has gone stale, which the
  // new put then ends), any request while another one for the receipt is being carried out, a
  // part whose token names no put of the receipt on its way. A part of the right put that does not
  // fit it, and a failed write, end the put. The receipt's stored file, if any, stays as it was
  // until a put commits. Safe to call from several threads.
  StoreReply put_part(std::string_view id, std::uint64_t offset, std::uint64_t size, std::string_view token,
                      std::span<const std::uint8_t> bytes);

  // Ends the put of the receipt that token names at once, its part file gone; 204 also when that
  // put had already ended.
  StoreReply give_up(std::string_view id, std::string_view token);

  // The page that made the puts on their way is gone (it loaded anew or left): each ends at once.
  void end_page_puts();

  // At most length bytes of the receipt's file from offset (none at or past its end) and the file's
  // whole size. A file with more than one name is read; anything but a regular file is not.
  ReceiptRead read(std::string_view id, std::uint64_t offset, std::uint64_t length) const;

  // Deletes the receipt's file and a stale put of it, and syncs the folder; 204 also when there was
  // none. Refused with 409 while a put of the receipt is on its way or another request for it is
  // carried out (the page takes a 409 as "try again shortly"), with 500 and a short reason when the
  // file system refuses.
  StoreReply remove(std::string_view id);

 private:
  struct Receipts;
  ReceiptStore(int folder, Clock clock, FolderSync sync);
  int folder_ = -1;
  std::unique_ptr<Receipts> receipts_;
};
