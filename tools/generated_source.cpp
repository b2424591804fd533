// Reading inputs and writing C++ literals for the build-time generators.
#include "generated_source.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

void fail(const std::string& message) {
  std::fprintf(stderr, "error: %s\n", message.c_str());
  // Exits with status 1, so callers can rely on fail never returning.
  std::exit(1);
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path.string());
  // Stream-buffer iterators copy every byte unchanged; an empty file gives an empty vector.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string string_literal(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out += static_cast<char>(c);
    } else {
      char escape[5];
      // Always three octal digits, for example byte 0x0a becomes \012, so a following digit is
      // never taken into the escape; five chars hold the backslash, three digits and the NUL.
      std::snprintf(escape, sizeof escape, "\\%03o", c);
      out += escape;
    }
  }
  return out + "\"";
}

std::string byte_array(const std::string& name, std::span<const std::uint8_t> bytes) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out = "alignas(16) constexpr std::uint8_t " + name + "[] = {";
  out.reserve(out.size() + bytes.size() * 5 + bytes.size() / 4);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 24 == 0) out += "\n   ";
    out += " 0x";
    // High nibble, then low nibble: 0xa7 becomes "a7".
    out += HEX[bytes[i] >> 4];
    out += HEX[bytes[i] & 15];
    out += ',';
  }
  // An array of unspecified size cannot have an empty initializer, so empty input gets a single
  // zero byte.
  if (bytes.empty()) out += "0";
  return out + "\n};\n";
}

void write_file(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  // Flushing before the check makes a failed write of the content show up here.
  if (!out.flush()) fail("cannot write " + path.string());
}
