// Exact-key lookup in the embedded asset table and streaming brotli decompression of one entry.
#include "asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>

namespace {

constexpr std::size_t CHUNK = 4096;

// The decoder allocates a ring buffer as large as the stream's window for every stream. Fresh
// from malloc that is a new mapping each request, and its page faults cost about a fifth of the
// decompression; so each thread keeps its largest freed block for the next stream.
constexpr std::size_t REUSED_BLOCK_MIN = 64 * 1024;

struct alignas(std::max_align_t) BlockHeader {
  std::size_t capacity;
};

BlockHeader* header_of(void* payload) { return static_cast<BlockHeader*>(payload) - 1; }

struct ThreadBlockCache {
  BlockHeader* block = nullptr;
  ~ThreadBlockCache() { std::free(block); }
};
thread_local ThreadBlockCache block_cache;

void* decoder_alloc(void*, std::size_t size) {
  if (size >= REUSED_BLOCK_MIN && block_cache.block && block_cache.block->capacity >= size)
    return std::exchange(block_cache.block, nullptr) + 1;
  auto* block = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
  if (!block) return nullptr;
  block->capacity = size;
  return block + 1;
}

void decoder_free(void*, void* payload) {
  if (!payload) return;
  BlockHeader* block = header_of(payload);
  if (block->capacity >= REUSED_BLOCK_MIN && (!block_cache.block || block_cache.block->capacity < block->capacity))
    std::swap(block, block_cache.block);
  std::free(block);
}

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

AssetTable::AssetTable(std::span<const AssetEntry> sorted_entries, std::span<const std::string_view> script_hashes)
    : entries_(sorted_entries), script_hashes_(script_hashes) {}

const AssetEntry* AssetTable::find(std::string_view key) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const AssetEntry& entry, std::string_view k) { return entry.key < k; });
  return it != entries_.end() && it->key == key ? &*it : nullptr;
}

std::optional<std::vector<std::uint8_t>> AssetTable::lookup(std::string_view key) const {
  const AssetEntry* entry = find(key);
  if (!entry) return std::nullopt;

  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(BrotliDecoderCreateInstance(decoder_alloc, decoder_free, nullptr));
  if (!decoder) return std::nullopt;

  std::vector<std::uint8_t> out;
  out.reserve(entry->bytes.size());
  const std::uint8_t* next_in = entry->bytes.data();
  const std::uint8_t* const end_in = next_in + entry->bytes.size();
  std::size_t available_in = 0;
  for (;;) {
    // Feed the stream in chunks and let the decoder write straight into the buffer's tail.
    if (available_in == 0) available_in = std::min<std::size_t>(CHUNK, static_cast<std::size_t>(end_in - next_in));
    std::size_t used = out.size();
    out.resize(used + CHUNK);
    std::uint8_t* next_out = out.data() + used;
    std::size_t available_out = CHUNK;
    BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    out.resize(used + (CHUNK - available_out));
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Trailing bytes after the end of the stream mean the entry is not one stream.
        if (available_in != 0 || next_in != end_in) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        if (next_in == end_in) return std::nullopt;  // truncated
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}
