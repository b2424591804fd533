// The embedded web content: one brotli stream per file of dist/, laid out at build time in the
// executable's read-only data and looked up by exact key ("/index.html").
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

inline constexpr std::string_view START_PAGE = "index.html";

struct AssetEntry {
  std::string_view key;                // "/quilvo-accounting/index.html"
  std::span<const std::uint8_t> bytes; // one brotli stream
};

class AssetTable {
 public:
  // entries sorted by key (byte order); every span refers to static data.
  AssetTable(std::span<const AssetEntry> sorted_entries, std::span<const std::string_view> script_hashes);

  // The table generated from dist/ at build time.
  static AssetTable embedded();

  const AssetEntry* find(std::string_view key) const;
  // The decompressed file, or nothing when the key is absent or its stream is damaged.
  std::optional<std::vector<std::uint8_t>> lookup(std::string_view key) const;

  std::span<const AssetEntry> entries() const { return entries_; }
  // "'sha256-…'" for every ".js" file.
  std::span<const std::string_view> script_file_hashes() const { return script_hashes_; }

  // Called by the shell once its event loop is ready; there is nothing to prepare.
  void setup() const {}

 private:
  std::span<const AssetEntry> entries_;
  std::span<const std::string_view> script_hashes_;
};
