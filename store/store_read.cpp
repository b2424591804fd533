// Checking a store_read's list and answering it line by line.
#include "store_read.hpp"

#include "store_address.hpp"
#include "store_limits.hpp"

#include <glib.h>

namespace {

// GLib allocates the encoded text. It is copied and then freed. Empty bytes encode to an empty
// string, which gives a line such as "1200 " for a read at or past the end of the file.
std::string base64_of(const std::string& bytes) {
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string taken(text);
  g_free(text);
  return taken;
}

std::string line_of(const ReceiptRead& read) {
  switch (read.found) {
    // For example, a 1200-byte file read for the 3 bytes "abc" gives "1200 YWJj".
    case ReceiptRead::Found::Bytes: return std::to_string(read.size) + ' ' + base64_of(read.bytes);
    case ReceiptRead::Found::Missing: return "missing";
    case ReceiptRead::Found::Unreadable: break;
  }
  return "unreadable " + read.reason;
}

// The text is built once, on first use.
const std::string& limits_text() {
  static const std::string text = "store_read takes reads: 1 to " + std::to_string(RECEIPT_READS_IN_ONE) +
                                  " of {id, offset, length}, their lengths together at most " +
                                  std::to_string(RECEIPT_READ_BUDGET) + " bytes";
  return text;
}

}  // namespace

// Offsets are not limited here, because the store's read clamps them to the file. Lengths are
// subtracted from the budget rather than summed, so they cannot overflow. With lengths 8000000
// then 400000, 388608 remains after the first, and the second is refused.
Result<std::vector<ReceiptReadRequest>> parse_receipt_reads(const nlohmann::json& reads) {
  if (!reads.is_array() || reads.empty() || reads.size() > RECEIPT_READS_IN_ONE) return make_error(limits_text());
  std::vector<ReceiptReadRequest> taken;
  std::uint64_t budget = RECEIPT_READ_BUDGET;
  for (const nlohmann::json& read : reads) {
    // Requiring exactly three members refuses any extra field.
    if (!read.is_object() || read.size() != 3) return make_error(limits_text());
    auto id = read.find("id"), offset = read.find("offset"), length = read.find("length");
    if (id == read.end() || offset == read.end() || length == read.end() || !id->is_string() ||
        !offset->is_number_unsigned() || !length->is_number_unsigned()) {
      return make_error(limits_text());
    }
    if (!is_receipt_id(id->get_ref<const std::string&>())) return make_error("not a receipt id");
    const auto wanted = length->get<std::uint64_t>();
    if (wanted > budget) return make_error(limits_text());
    budget -= wanted;
    taken.push_back({id->get<std::string>(), offset->get<std::uint64_t>(), wanted});
  }
  return taken;
}

// Each read opens its own file. A missing or unreadable file yields its own line without stopping
// the rest, and lines are joined with no trailing newline.
std::string read_receipts(const ReceiptStore& store, const std::vector<ReceiptReadRequest>& reads) {
  std::string lines;
  for (const ReceiptReadRequest& read : reads) {
    if (!lines.empty()) lines += '\n';
    lines += line_of(store.read(read.id, read.offset, read.length));
  }
  return lines;
}
