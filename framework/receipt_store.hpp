// The receipts' bytes on disk, in a folder of the private data folder: one file per receipt, named by
// its id and nothing else. A put arrives in parts and becomes the receipt's file only when its last
// part is written and on disk, so a half-written file is never read as a receipt's bytes.
// No GTK here; the content scheme answers the page with it (receipt_store_scheme.hpp).
#pragma once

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

// One part of a put holds at most this many bytes, so the shell holds no more per part in flight.
inline constexpr std::uint64_t MAX_STORE_PART = std::uint64_t{16} << 20;

// A put that has had no part for this long is taken as given up by its page: a new put of the
// receipt may start afresh in its place, and a delete removes it.
inline constexpr std::chrono::seconds STALE_PUT_AFTER{60};

// An id as the page makes them: the time in base 36 (8 or 9 digits) and up to 6 random base-36 digits.
bool is_receipt_id(std::string_view id);

// What the store answers: an HTTP status and, for a refusal, its reason (for a put's last part, the
// stored size).
struct StoreReply {
  int status = 200;
  std::string text;
};

// An address below the store's path: "<id>" or, for a put's part, "<id>?offset=<n>&size=<total>".
struct StoreAddress {
  std::string id;
  bool has_part = false;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};
// The address, or the refusal (status 400) that says what is wrong with it.
Result<StoreAddress> parse_store_address(std::string_view address);

class ReceiptStore {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // Opens folder (made with mode 0700 when missing) and removes the parts of puts that an earlier
  // run left unfinished: only one running copy uses a data folder. clock tells when a put has gone
  // stale (the steady clock unless a test brings its own).
  static Result<ReceiptStore> open(const std::string& folder, Clock clock = {});
  ReceiptStore(ReceiptStore&& other) noexcept;
  ReceiptStore& operator=(ReceiptStore&&) = delete;
  ~ReceiptStore();

  // Writes bytes at offset of the receipt's put of size bytes in all. A put's first part (offset 0)
  // fixes its size and the order of the rest: each later part comes at the end of what is written
  // and declares the same size. The part that reaches size commits the file (201, its size as
  // text), earlier ones answer 202. Refused, each with its reason and leaving everything as it was:
  // a put of no bytes, a first part while another put of the receipt is on its way (unless that one
  // has gone stale, which the new put then replaces), a part while another request for the receipt
  // is being carried out. A later part that does not fit its put, and a failed write, end the put
  // and leave no trace of it. The receipt's stored file, if any, stays as it was until a put
  // commits. Safe to call from several threads.
  StoreReply put_part(std::string_view id, std::uint64_t offset, std::uint64_t size,
                      std::span<const std::uint8_t> bytes);

  // The puts on their way belong to a page that is gone (it was reloaded or left): each may be
  // replaced by a new put, or deleted, at once.
  void abandon_puts();

  // The receipt's file opened for reading (the caller closes fd) and its size; fd -1 with the refusal
  // (404 when nothing is stored; 500 for anything in its place that is not a regular file of the
  // store's own with a single link).
  struct Opened {
    int fd = -1;
    std::uint64_t size = 0;
    StoreReply reply;
  };
  Opened open_for_reading(std::string_view id) const;

  // At most length bytes of the receipt's file from offset (none at or past its end) and the file's
  // whole size; the refusal as for open_for_reading.
  struct Part {
    std::string bytes;
    std::uint64_t size = 0;
    StoreReply reply;
  };
  Part read_part(std::string_view id, std::uint64_t offset, std::uint64_t length) const;

  // Deletes the receipt's file and a stale put of it; 204 also when there was none. Refused with
  // 409 while a put of the receipt is on its way or another request for it is carried out (the page
  // deletes once its own put is over, and takes a 409 as "try again shortly"), with 500 and a short
  // reason when the file system refuses.
  StoreReply remove(std::string_view id);

 private:
  struct Puts;
  ReceiptStore(int folder, Clock clock);
  int folder_ = -1;
  std::unique_ptr<Puts> puts_;
};
