/*
 * Checks the serving rule, which turns a request URL into an asset key and answers with that
 * asset, falling back to "/index.html" for anything not found and to a 500 text reply when the
 * start page is missing too. Every reply carries the shell's origin as
 * Access-Control-Allow-Origin, plus a Content-Type. TestTable builds small tables whose second
 * argument names entries with damaged streams, and text_of shows a body as text; asset_key is
 * checked on its own at the end.
 */
#include "asset_serving.hpp"

#include "test_table.hpp"

#include <gtest/gtest.h>

namespace {

// The path is appended to SHELL_ORIGIN as it stands, so url("") is the bare origin with no slash.
std::string url(std::string_view path) { return std::string(SHELL_ORIGIN) + std::string(path); }

}  // namespace

TEST(AssetServing, ServesTheEmbeddedContentByTheServingRule) {
  struct Case {
    std::string request;
    std::string_view served_key;
    std::string_view content_type;
  };
  // A path without an extension also finds "<path>/index.html" and "<path>.html"; query and
  // fragment are cut off, and a "?" after "#" belongs to the fragment.
  const Case cases[] = {
      {url(""), "/index.html", "text/html"},
      {url("/"), "/index.html", "text/html"},
      {url("/index.html"), "/index.html", "text/html"},
      {url("/quilvo-accounting/"), "/quilvo-accounting/index.html", "text/html"},
      {url("/quilvo-accounting"), "/quilvo-accounting/index.html", "text/html"},
      {url("/quilvo-accounting/index"), "/quilvo-accounting/index.html", "text/html"},
      {url("/quilvo-accounting/index.html?month=2024-05&x=%2F#belege"), "/quilvo-accounting/index.html", "text/html"},
      {url("/quilvo-accounting/index.html#frag?not-a-query"), "/quilvo-accounting/index.html", "text/html"},
      {url("/quilvo-accounting/index.html/"), "/quilvo-accounting/index.html", "text/html"},
      {url("//quilvo-accounting/./index.html"), "/quilvo-accounting/index.html", "text/html"},
      {url("/quilvo-accounting/manifest.webmanifest"), "/quilvo-accounting/manifest.webmanifest", "text/html"},
      {url("/assets/appicons/quilvo-accounting-180.png"), "/assets/appicons/quilvo-accounting-180.png", "image/png"},
      {url("/assets/logo-mark-white.png?v=2"), "/assets/logo-mark-white.png", "image/png"},
      // encoded backslashes separate segments like "/"
      {url("/quilvo-accounting%5Cindex.html"), "/quilvo-accounting/index.html", "text/html"},
      {url("/assets%5cappicons%5Cquilvo-accounting-512.png"), "/assets/appicons/quilvo-accounting-512.png", "image/png"},
      // no such file, or another letter case: the start page, not an error
      {url("/no/such/file.js"), "/index.html", "text/html"},
      {url("/Quilvo-Accounting/INDEX.HTML"), "/index.html", "text/html"},
      {url("/assets/appicons/QUILVO-ACCOUNTING-180.png"), "/index.html", "text/html"},
      // ".." is never resolved, so it cannot reach another file
      {url("/assets/%2E%2E/quilvo-accounting/index.html"), "/index.html", "text/html"},
      {url("/assets/..%5Cquilvo-accounting/index.html"), "/index.html", "text/html"},
      // bytes that are not UTF-8 after decoding, and URLs of another origin
      {url("/%FF%FE.png"), "/index.html", "text/html"},
      {"https://example.com/quilvo-accounting/index.html", "/index.html", "text/html"},
      {"quilvo://localhost.evil/", "/index.html", "text/html"},
  };
  AssetTable table = AssetTable::embedded();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    AssetResponse response = serve_asset(table, c.request);
    EXPECT_EQ(response.status, 200);
    // Exactly two headers, and Access-Control-Allow-Origin must be the first of them.
    ASSERT_EQ(response.headers.size(), 2u);
    EXPECT_EQ(response.headers[0].first, "Access-Control-Allow-Origin");
    EXPECT_EQ(response.header("Access-Control-Allow-Origin"), "quilvo://localhost");
    EXPECT_EQ(response.header("Content-Type"), c.content_type);
    // The body must equal the decompressed content of the expected key, so a fallback is told
    // apart from a real hit.
    EXPECT_EQ(response.body, table.lookup(c.served_key).value());
  }
}

TEST(AssetServing, MissWithoutStartPageIs500WithTheRequestPath) {
  // This table has no "/index.html", so a miss cannot fall back to the start page.
  TestTable files({{"/a.txt", "alpha"}}, {});
  AssetTable table = files.table();

  AssetResponse found = serve_asset(table, url("/a.txt"));
  EXPECT_EQ(found.status, 200);
  EXPECT_EQ(found.header("Content-Type"), "text/plain");

  struct Case {
    std::string request;
    std::string_view body;
  };
  // The message names the percent-decoded path with the slash before and after it dropped, and
  // "index.html" for an empty path; "%2E%2E" stays a literal ".." segment, so it does not lead to
  // "/a.txt".
  const Case cases[] = {
      {url("/b%20c/"), "asset not found: b c"},
      {url(""), "asset not found: index.html"},
      {url("/x/%2E%2E/a.txt"), "asset not found: x/../a.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    AssetResponse miss = serve_asset(table, c.request);
    EXPECT_EQ(miss.status, 500);
    EXPECT_EQ(miss.header("Content-Type"), "text/plain");
    EXPECT_EQ(miss.header("Access-Control-Allow-Origin"), "quilvo://localhost");
    EXPECT_EQ(text_of(miss.body), c.body);
  }
}

TEST(AssetServing, DamagedEntryFallsThroughToTheNextCandidate) {
  // The second argument marks "/page" as damaged; it exists, yet its stream cannot be read.
  TestTable files({{"/index.html", "<!DOCTYPE html><p>start</p>"}, {"/page.html", "<p>page</p>"}, {"/page", "raw"}},
                  {"/page"});
  // The exact key fails to decompress, so the next candidate, "/page.html", is served instead of
  // the start page.
  AssetResponse response = serve_asset(files.table(), url("/page"));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(text_of(response.body), "<p>page</p>");
}

TEST(AssetServing, HtmlPagesAreMadeValidUtf8AndOtherFilesKeepTheirBytes) {
  // The literals are split after "\xFF" because "\xFFb" would be read as one hex escape.
  TestTable files({{"/index.html", "<p>a\xFF" "b\xE2\x82</p>"}, {"/data.bin", "a\xFF" "b"}}, {});
  AssetTable table = files.table();
  // Each invalid sequence in an HTML page, the lone 0xFF and the cut-off "\xE2\x82", becomes one
  // U+FFFD, written as EF BF BD.
  EXPECT_EQ(text_of(serve_asset(table, url("/")).body), "<p>a\xEF\xBF\xBD" "b\xEF\xBF\xBD</p>");
  AssetResponse binary = serve_asset(table, url("/data.bin"));
  EXPECT_EQ(text_of(binary.body), "a\xFF" "b");
  // An unknown extension keeps its raw bytes and is sent as application/octet-stream.
  EXPECT_EQ(binary.header("Content-Type"), "application/octet-stream");
}

TEST(AssetServing, KeyRule) {
  struct Case {
    std::string_view candidate;
    std::string_view key;
  };
  // The rule adds a leading "/", turns "\" into "/", drops empty and "." segments and a trailing
  // "/", and keeps ".." and letter case as they stand; an empty candidate gives "/".
  const Case cases[] = {
      {"", "/"},
      {"/", "/"},
      {"index.html", "/index.html"},
      {"/quilvo-accounting/index.html", "/quilvo-accounting/index.html"},
      {"quilvo-accounting\\index.html", "/quilvo-accounting/index.html"},
      {"./a//b/./c/", "/a/b/c"},
      {"\\\\a\\.\\b", "/a/b"},
      {"a/../b", "/a/../b"},
      {"..", "/.."},
      {"Index.HTML", "/Index.HTML"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.candidate);
    EXPECT_EQ(asset_key(c.candidate), c.key);
  }
}
