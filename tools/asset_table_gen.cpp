// Build-time generator of the embedded asset table: every file of the web content folder becomes one
// brotli stream in a sorted, read-only table of a generated C++ source, plus the ".js" hash sources.
//   asset_table_gen <content folder> <output .cpp>
#include "generated_source.hpp"

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Asset {
  std::string key;
  std::vector<std::uint8_t> compressed;
};

// The smallest window that holds the whole file: it compresses exactly as well as a larger one, and
// the decoder's ring buffer (sized by the window) stays small when it is fed in chunks.
int window_bits_for(std::size_t size) {
  int bits = BROTLI_MIN_WINDOW_BITS;
  while (bits < BROTLI_MAX_WINDOW_BITS && (std::size_t{1} << bits) - 16 < size) ++bits;
  return bits;
}

std::vector<std::uint8_t> brotli_compress(const std::vector<std::uint8_t>& input, const fs::path& path) {
  std::vector<std::uint8_t> output(BrotliEncoderMaxCompressedSize(input.size()) + 16);
  std::size_t size = output.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, window_bits_for(input.size()), BROTLI_MODE_GENERIC, input.size(),
                             input.data(), &size, output.data()))
    fail("cannot compress " + path.string());
  output.resize(size);
  return output;
}

// "'sha256-" + padded standard Base64 of the SHA-256 digest + "'".
std::string script_hash_source(const std::vector<std::uint8_t>& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  if (!EVP_Digest(bytes.data(), bytes.size(), digest, &digest_size, EVP_sha256(), nullptr))
    fail("SHA-256 failed");
  std::string base64(4 * ((digest_size + 2) / 3) + 1, '\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), digest, static_cast<int>(digest_size));
  base64.resize(static_cast<std::size_t>(written));
  return "'sha256-" + base64 + "'";
}

// The key of a file: its path inside the folder with "/" in front and "/" between segments.
std::string asset_key_of(const fs::path& relative) {
  std::string key;
  for (const auto& segment : relative) key += "/" + segment.string();
  return key;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) fail("usage: asset_table_gen <content folder> <output .cpp>");
  const fs::path root = argv[1];
  if (!fs::is_directory(root)) fail("no content folder at " + root.string());

  std::vector<Asset> assets;
  std::vector<std::string> script_hashes;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (!item.is_regular_file()) continue;
    std::vector<std::uint8_t> bytes = read_file(item.path());
    std::string key = asset_key_of(item.path().lexically_relative(root));
    if (key.ends_with(".js")) script_hashes.push_back(script_hash_source(bytes));
    assets.push_back({std::move(key), brotli_compress(bytes, item.path())});
  }
  std::sort(assets.begin(), assets.end(), [](const Asset& a, const Asset& b) { return a.key < b.key; });
  std::sort(script_hashes.begin(), script_hashes.end());

  std::string out =
      "// Generated at build time from the web content folder by tools/asset_table_gen. Do not edit.\n"
      "#include \"asset_table.hpp\"\n\n#include <array>\n\nnamespace {\n\n";
  for (std::size_t i = 0; i < assets.size(); ++i)
    out += byte_array("ASSET_" + std::to_string(i), assets[i].compressed) + "\n";
  out += "constexpr std::array<AssetEntry, " + std::to_string(assets.size()) + "> ENTRIES{{\n";
  for (std::size_t i = 0; i < assets.size(); ++i)
    out += "    {" + string_literal(assets[i].key) + ", ASSET_" + std::to_string(i) + "},\n";
  out += "}};\n\nconstexpr std::array<std::string_view, " + std::to_string(script_hashes.size()) +
         "> SCRIPT_HASHES{{\n";
  for (const auto& hash : script_hashes) out += "    " + string_literal(hash) + ",\n";
  out +=
      "}};\n\n}  // namespace\n\n"
      "AssetTable AssetTable::embedded() { return AssetTable(ENTRIES, SCRIPT_HASHES); }\n";
  write_file(argv[2], out);
  std::printf("asset table: %zu files, %zu scripts\n", assets.size(), script_hashes.size());
  return 0;
}
