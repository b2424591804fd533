// Z85 encoding and the channel key.
#include "channel_key.hpp"

#include "fatal.hpp"
#include "random_bytes.hpp"

#include <array>
#include <cerrno>
#include <cstring>

namespace {
constexpr std::string_view Z85_ALPHABET =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
constexpr std::size_t KEY_BYTES = 16;
}  // namespace

std::string z85_encode(std::span<const std::uint8_t> data) {
  std::string text;
  text.reserve(data.size() / 4 * 5);
  // Only whole 4-byte groups are encoded; when the length is not a multiple of 4, the last 1 to 3
  // bytes are left out.
  for (std::size_t i = 0; i + 4 <= data.size(); i += 4) {
    std::uint32_t value = (std::uint32_t{data[i]} << 24) | (std::uint32_t{data[i + 1]} << 16) |
                          (std::uint32_t{data[i + 2]} << 8) | std::uint32_t{data[i + 3]};
    char group[5];
    // Digits fill from the right, so the most significant comes first: the bytes 00 00 00 55
    // (value 85) give "00010".
    for (int j = 4; j >= 0; --j) {
      group[j] = Z85_ALPHABET[value % 85];
      value /= 85;
    }
    text.append(group, 5);
  }
  return text;
}

std::string make_channel_key() {
  std::array<std::uint8_t, KEY_BYTES> bytes{};
  if (!fill_random(bytes)) fatal(std::string("no random bytes for the channel key: ") + std::strerror(errno));
  return z85_encode(bytes);
}

bool channel_keys_equal(std::string_view a, std::string_view b) {
  // Only the length check returns early; every key from make_channel_key has 20 characters, so
  // timing shows only whether a guess has that length.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}
