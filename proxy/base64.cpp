// Base64 by a table of character pairs: every 12 bits of input give two characters in one
// lookup, several times faster than a byte-by-byte encoder, which on a 64 MiB body would cost
// more than its transfer.
#include "base64.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<char, 8192> PAIRS = [] {
  std::array<char, 8192> pairs{};
  for (int i = 0; i < 4096; ++i) {
    pairs[2 * i] = ALPHABET[i >> 6];
    pairs[2 * i + 1] = ALPHABET[i & 63];
  }
  return pairs;
}();

std::size_t encoded_size(std::size_t bytes) { return 4 * ((bytes + 2) / 3); }

// Encodes whole 3-byte groups: groups * 3 bytes in, groups * 4 characters out. Two groups at a
// time through one 8-byte load while at least 8 bytes are left to read.
void encode_groups(const unsigned char* in, std::size_t groups, char* out) {
  for (; groups >= 3; groups -= 2, in += 6, out += 8) {
    std::uint64_t v;
    std::memcpy(&v, in, 8);
    v = __builtin_bswap64(v);
    std::memcpy(out, &PAIRS[2 * ((v >> 52) & 0xFFF)], 2);
    std::memcpy(out + 2, &PAIRS[2 * ((v >> 40) & 0xFFF)], 2);
    std::memcpy(out + 4, &PAIRS[2 * ((v >> 28) & 0xFFF)], 2);
    std::memcpy(out + 6, &PAIRS[2 * ((v >> 16) & 0xFFF)], 2);
  }
  for (; groups > 0; --groups, in += 3, out += 4) {
    std::uint32_t v = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
    std::memcpy(out, &PAIRS[2 * (v >> 12)], 2);
    std::memcpy(out + 2, &PAIRS[2 * (v & 0xFFF)], 2);
  }
}

}  // namespace

void Base64Encoder::reserve(std::size_t total_bytes) {
  // A little more, so that a reply can wrap its few members around the text in place.
  constexpr std::size_t WRAP_ROOM = 16 * 1024;
  text_.reserve(encoded_size(total_bytes) + WRAP_ROOM);
}

void Base64Encoder::write(std::string_view bytes) {
  auto in = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t size = bytes.size();
  bytes_ += size;
  if (pending_size_ > 0) {
    while (pending_size_ < 3 && size > 0) {
      pending_[pending_size_++] = *in++;
      --size;
    }
    if (pending_size_ < 3) return;
    std::size_t at = text_.size();
    text_.resize(at + 4);
    encode_groups(pending_, 1, text_.data() + at);
    pending_size_ = 0;
  }
  std::size_t groups = size / 3;
  if (groups > 0) {
    std::size_t at = text_.size();
    if (text_.capacity() < at + groups * 4) text_.reserve(std::max(at + groups * 4, text_.capacity() * 2));
    text_.resize(at + groups * 4);
    encode_groups(in, groups, text_.data() + at);
    in += groups * 3;
    size -= groups * 3;
  }
  for (; size > 0; --size) pending_[pending_size_++] = *in++;
}

std::string Base64Encoder::finish() && {
  if (pending_size_ > 0) {
    unsigned char group[3] = {pending_[0], pending_size_ == 2 ? pending_[1] : static_cast<unsigned char>(0), 0};
    std::size_t at = text_.size();
    text_.resize(at + 4);
    encode_groups(group, 1, text_.data() + at);
    text_[at + 3] = '=';
    if (pending_size_ == 1) text_[at + 2] = '=';
    pending_size_ = 0;
  }
  return std::move(text_);
}

std::string encode_base64(std::string_view bytes) {
  Base64Encoder encoder;
  encoder.reserve(bytes.size());
  encoder.write(bytes);
  return std::move(encoder).finish();
}
