// The one read of receipts' bytes: a list of reads (id, offset, length), answered as text, one
// line per read in their order: "<size> <base64>" (the file's whole size, then at most length bytes
// from offset), "missing" (no file stored under the id) or "unreadable <reason>".
#pragma once

#include "receipt_store.hpp"
#include "result.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

struct ReceiptReadRequest {
  std::string id;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// The reads of the command's args member "reads": 1 to RECEIPT_READS_IN_ONE objects, each with a
// receipt id and unsigned offset and length, the lengths together at most RECEIPT_READ_BUDGET;
// otherwise the error text that says what is wrong.
Result<std::vector<ReceiptReadRequest>> parse_receipt_reads(const nlohmann::json& reads);

// Carries out every read against store (on the caller's thread: it waits for the disk).
std::string read_receipts(const ReceiptStore& store, const std::vector<ReceiptReadRequest>& reads);
