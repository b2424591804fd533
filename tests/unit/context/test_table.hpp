// A small asset table built in memory for tests: brotli-compressed at run time, sorted by key.
#pragma once

#include "asset_table.hpp"

#include <brotli/encode.h>

#include <algorithm>
#include <deque>
#include <string>
#include <utility>
#include <vector>

class TestTable {
 public:
  // files: key -> plain bytes; `damaged` keys get a stream cut in the middle, which does not
  // decompress.
  explicit TestTable(std::vector<std::pair<std::string, std::string>> files, std::vector<std::string> damaged) {
    std::sort(files.begin(), files.end());
    for (auto& [key, text] : files) {
      keys_.push_back(key);
      std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
      std::size_t size = out.size();
      BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                            reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
      out.resize(size);
      if (std::find(damaged.begin(), damaged.end(), key) != damaged.end()) out.resize(out.size() / 2);
      streams_.push_back(std::move(out));
    }
    for (std::size_t i = 0; i < keys_.size(); ++i) entries_.push_back({keys_[i], streams_[i]});
  }

  AssetTable table() const { return AssetTable(entries_, {}); }

 private:
  std::deque<std::string> keys_;
  std::deque<std::vector<std::uint8_t>> streams_;
  std::vector<AssetEntry> entries_;
};

inline std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }
