// Serving the collector's document per request against the floor: brotli's own one-shot decode of
// the same entry into a buffer allocated beforehand. Prints both and their ratio.
#include "asset_serving.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr std::string_view URL = "quilvo://localhost/quilvo-accounting/index.html";
constexpr std::string_view KEY = "/quilvo-accounting/index.html";
constexpr int ROUNDS = 101;
constexpr int REQUESTS_PER_ROUND = 20;

template <class Work>
double microseconds_per_call(Work&& work) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < REQUESTS_PER_ROUND; ++i) work();
  std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() / REQUESTS_PER_ROUND;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double minimum(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

}  // namespace

int main() {
  const AssetTable table = AssetTable::embedded();
  const AssetEntry* entry = table.find(KEY);
  if (!entry) {
    std::fprintf(stderr, "no entry %.*s\n", static_cast<int>(KEY.size()), KEY.data());
    return 1;
  }
  const std::size_t plain_size = table.lookup(KEY)->size();
  std::vector<std::uint8_t> floor_buffer(plain_size);

  std::size_t sink = 0;
  const auto serve = [&] {
    AssetResponse response = serve_asset(table, URL);
    sink += response.body.size() + static_cast<std::size_t>(response.status);
  };
  const auto floor = [&] {
    std::size_t size = floor_buffer.size();
    if (BrotliDecoderDecompress(entry->bytes.size(), entry->bytes.data(), &size, floor_buffer.data()) !=
        BROTLI_DECODER_RESULT_SUCCESS)
      std::abort();
    sink += size;
  };

  // Warm up, then alternate short rounds of the two so both see the same machine state. On a
  // shared machine the fastest round is the least disturbed one; the medians show the spread.
  microseconds_per_call(serve);
  microseconds_per_call(floor);
  std::vector<double> served, floors;
  for (int round = 0; round < ROUNDS; ++round) {
    served.push_back(microseconds_per_call(serve));
    floors.push_back(microseconds_per_call(floor));
  }
  std::printf("entry %.*s: %zu bytes compressed, %zu bytes served\n", static_cast<int>(KEY.size()), KEY.data(),
              entry->bytes.size(), plain_size);
  std::printf("                   fastest round    median round   (%d rounds of %d requests)\n", ROUNDS,
              REQUESTS_PER_ROUND);
  std::printf("serve_asset      %10.1f us    %10.1f us\n", minimum(served), median(served));
  std::printf("brotli floor     %10.1f us    %10.1f us\n", minimum(floors), median(floors));
  std::printf("ratio            %10.2fx    %10.2fx     (target <= 1.20x)\n", minimum(served) / minimum(floors),
              median(served) / median(floors));
  return sink == 0;
}
