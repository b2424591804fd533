// Lossy UTF-8: invalid byte sequences become U+FFFD, as a browser decodes text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or code points past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Replaces each maximal invalid subsequence with U+FFFD (the WHATWG / Unicode "best practice" rule).
std::string utf8_lossy(std::string_view bytes);

// The same in place on a byte buffer; leaves a valid buffer untouched without copying it.
void make_utf8_lossy(std::vector<std::uint8_t>& bytes);
