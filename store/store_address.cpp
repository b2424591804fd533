// Checking ids, tokens and addresses: only the exact forms the page makes pass.
#include "store_address.hpp"

#include "fatal.hpp"
#include "random_bytes.hpp"

#include <cerrno>
#include <cstring>

namespace {

constexpr std::string_view ID_DIGITS = "0123456789abcdefghijklmnopqrstuvwxyz";

bool only_digits(std::string_view text) { return text.find_first_not_of(ID_DIGITS) == std::string_view::npos; }

// A decimal number of at most 15 digits (well past any file), no sign or blank.
bool parse_count(std::string_view text, std::uint64_t& value) {
  if (text.empty() || text.size() > 15 || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  value = 0;
  for (char c : text) value = value * 10 + static_cast<std::uint64_t>(c - '0');
  return true;
}

// Takes "<name>=" and its value up to the next '&' off the front of rest.
bool take_field(std::string_view& rest, std::string_view name, std::string_view& value) {
  if (!rest.starts_with(name) || rest.substr(name.size()).substr(0, 1) != "=") return false;
  rest.remove_prefix(name.size() + 1);
  const std::size_t end = rest.find('&');
  value = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  return end == std::string_view::npos || !rest.empty();
}

}  // namespace

bool is_receipt_id(std::string_view id) { return id.size() >= 8 && id.size() <= 15 && only_digits(id); }

bool is_store_token(std::string_view token) { return token.size() == TOKEN_LENGTH && only_digits(token); }

std::string make_store_token() {
  std::uint8_t random[TOKEN_LENGTH];
  if (!fill_random(random)) fatal(std::string("no random bytes for a store token: ") + std::strerror(errno));
  std::string token;
  for (std::uint8_t byte : random) token += ID_DIGITS[byte % ID_DIGITS.size()];
  return token;
}

Result<StoreAddress> parse_store_address(std::string_view address) {
  StoreAddress parsed;
  const std::size_t query = address.find('?');
  parsed.id = std::string(address.substr(0, query));
  if (!is_receipt_id(parsed.id)) return make_error("not a receipt id");
  if (query == std::string_view::npos) return parsed;
  // Exactly "offset=<n>&size=<total>[&put=<token>]" or "put=<token>": nothing else is an address the page makes.
  std::string_view rest = address.substr(query + 1), offset, size, put;
  if (rest.starts_with("offset=")) {
    if (!take_field(rest, "offset", offset) || !take_field(rest, "size", size) ||
        !parse_count(offset, parsed.offset) || !parse_count(size, parsed.size)) {
      return make_error("not a part address");
    }
    parsed.has_part = true;
  }
  if (!rest.empty() || !parsed.has_part) {
    if (!take_field(rest, "put", put) || !rest.empty() || !is_store_token(put)) return make_error("not a part address");
    parsed.put = std::string(put);
  }
  return parsed;
}
