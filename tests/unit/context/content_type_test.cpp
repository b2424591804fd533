/*
 * Tests content_type, which takes a file path and the file's leading bytes and returns a media
 * type string. The first table checks that a known byte signature or an HTML-looking start wins
 * over the extension. The HTML rules it shows are that leading whitespace is skipped, tag names
 * match without regard to case, and a tag must be followed by a space or ">". The second table
 * feeds bytes that match no signature, so only the extension decides, and expects text/html for
 * any name it does not list.
 */
#include "content_type.hpp"

#include <gtest/gtest.h>

namespace {

// Views the same characters as unsigned bytes without copying, so the span points into the
// caller's text, which here is a literal that outlives the call.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

TEST(ContentType, SignaturesDecideBeforeTheExtension) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view path;
    std::string_view bytes;
    std::string_view type;
  };
  const Case cases[] = {
      {"a.js", "\x89PNG\r\n\x1A\n...."sv, "image/png"},
      {"a.css", "wOFF\0\1\0\0rest"sv, "application/font-woff"},
      {"a.woff", "wOFF\0\2\0\0rest"sv, "text/html"},  // not the WOFF signature; "woff" is no known extension
      {"a.json", "<!DOCTYPE html><html>"sv, "text/html"},
      {"a.json", " \t\r\n\f<!doctype HTML>"sv, "text/html"},
      {"x", "<html lang=de>"sv, "text/html"},
      {"x", "<P>text"sv, "text/html"},
      {"x", "<b>bold</b>"sv, "text/html"},
      {"x", "<!-- c -->"sv, "text/html"},
      {"a.txt", "<!--x-->"sv, "text/plain"},       // the tag must be followed by a space or ">"
      {"a.txt", "<bdi>"sv, "text/plain"},
      {"a.json", "<html"sv, "application/json"},    // nothing after the tag
      {"a.svg", "<?xml version=\"1.0\"?><svg/>"sv, "image/svg+xml"},
      {"a.svg", "<html>"sv, "image/svg+xml"},      // ".svg" is never sniffed
      {"a.json", "<?xml version=\"1.0\"?>"sv, "text/xml"},
      {"a.txt", "#!/bin/sh"sv, "text/x-shellscript"},
      {"a.txt", "%PDF-1.7"sv, "application/pdf"},
      {"a.bin", "\xFF\xD8\xFF\xE0"sv, "image/jpeg"},
      {"a.bin", "GIF89a"sv, "image/gif"},
      {"a.bin", "RIFF\x10\0\0\0WEBPVP8 "sv, "image/webp"},
      {"a.bin", "RIFF\x10\0\0\0WAVEfmt "sv, "audio/x-wav"},
      {"a.bin", "\0\0\0\x18" "ftypmp42"sv, "video/mp4"},
      {"a.bin", "PK\x03\x04"sv, "application/zip"},
      {"a.bin", "\x1F\x8B\x08\0"sv, "application/gzip"},
      {"a.bin", "wOF2rest"sv, "application/font-woff2"},
      {"a.bin", "\x7F" "ELF\2\1"sv, "application/x-executable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + std::string(c.bytes.substr(0, 12)));
    EXPECT_EQ(content_type(c.path, bytes_of(c.bytes)), c.type);
  }
}

TEST(ContentType, ExtensionTable) {
  struct Case {
    std::string_view path;
    std::string_view type;
  };
  const Case cases[] = {
      {"s.css", "text/css"},           {"s.less", "text/css"},
      {"s.sass", "text/css"},          {"s.styl", "text/css"},
      {"d.csv", "text/csv"},           {"p.html", "text/html"},
      {"i.ico", "image/vnd.microsoft.icon"},
      {"m.js", "text/javascript"},     {"m.mjs", "text/javascript"},
      {"d.json", "application/json"},  {"d.jsonld", "application/ld+json"},
      {"v.mp4", "video/mp4"},          {"b.bin", "application/octet-stream"},
      {"r.rtf", "application/rtf"},    {"i.svg", "image/svg+xml"},
      {"t.txt", "text/plain"},         {"quilvo-accounting/manifest.webmanifest", "text/html"},
      {"a.JS", "text/html"},           {"archive.tar.gz", "text/html"},
      {"css", "text/css"},             {"folder.v2/file", "text/html"},
      {"", "text/html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The expectations show that a name without a dot is looked up whole ("css" gives text/css),
    // that a dot in a directory name does not count, and that extensions match only in lower case
    // ("a.JS").
    EXPECT_EQ(content_type(c.path, bytes_of("plain words")), c.type);
  }
}
