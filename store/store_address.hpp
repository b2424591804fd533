// The names the store takes from the page: receipt ids, put tokens and the addresses of its requests
// on the content scheme. Whatever else arrives is refused before it reaches the disk.
#pragma once

#include "result.hpp"

#include <cstdint>
#include <string>
#include <string_view>

// An id as the page makes them: the time in base 36 (8 or 9 digits) and up to 6 random base-36 digits.
bool is_receipt_id(std::string_view id);

// A put's token and an intake note's name: 16 base-36 digits, made fresh from the kernel's generator.
inline constexpr std::size_t TOKEN_LENGTH = 16;
bool is_store_token(std::string_view token);
std::string make_store_token();

// An address below the store's path: "<id>", "<id>?put=<token>" (a put given up), or a part of a put,
// "<id>?offset=<n>&size=<total>", with "&put=<token>" on every part after the first.
struct StoreAddress {
  std::string id;
  bool has_part = false;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::string put;  // the put's token; empty when none is named
};
// The address, or the refusal (status 400) that says what is wrong with it.
Result<StoreAddress> parse_store_address(std::string_view address);
