// The serving rule on any request URL, and the key rule on any candidate path.
//
// Input: a request URL; one that does not begin with the shell's origin is put behind it, so
// most inputs reach the rule's path handling.
#include "asset_serving.hpp"
#include "fuzz_check.hpp"
#include "test_table.hpp"

#include <string>
#include <string_view>

namespace {

const AssetTable& table() {
  static const TestTable files({{"/index.html", "<!doctype html>start"},
                                {"/quilvo-accounting/index.html", "<!doctype html>collector \xFF"},
                                {"/manifest.json", "{}"},
                                {"/a b/%41.png", "\x89PNG\r\n\x1A\n"},
                                {"/fonts/face.woff2", "wOF2"},
                                {"/broken.js", "let x = 1;"}},
                               {"/broken.js"});
  static const AssetTable built = files.table();
  return built;
}

void check_key(std::string_view candidate) {
  const std::string key = asset_key(candidate);
  FUZZ_REQUIRE(key.starts_with("/"));
  FUZZ_REQUIRE(key.find('\\') == std::string::npos);
  FUZZ_REQUIRE(key == "/" || (!key.ends_with("/") && key.find("//") == std::string::npos));
  FUZZ_REQUIRE(key.find("/./") == std::string::npos && !key.ends_with("/."));
  FUZZ_REQUIRE(asset_key(key) == key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  check_key(input);
  std::string url(input);
  if (!input.starts_with(SHELL_ORIGIN)) url = std::string(SHELL_ORIGIN) + "/" + url;

  AssetResponse response = serve_asset(table(), url);
  FUZZ_REQUIRE(response.status == 200 || response.status == 500);
  FUZZ_REQUIRE(!response.header("Content-Type").empty());
  FUZZ_REQUIRE(response.header("Access-Control-Allow-Origin") == SHELL_ORIGIN);
  if (response.status == 200) FUZZ_REQUIRE(!response.body.empty());
  return 0;
}
