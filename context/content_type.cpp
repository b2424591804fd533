// Signature sniffing and the extension table for served files.
#include "content_type.hpp"

#include <array>

namespace {

// A signature: `magic` at `offset`, and optionally `magic2` at `offset2` (container formats that
// name their kind a few bytes in, such as RIFF).
struct Signature {
  // Compared byte for byte, starting at offset.
  std::string_view magic;
  std::string_view type;
  // For example, 4 for the "ftyp" box and 257 for the tar header.
  std::size_t offset = 0;
  // Empty means only the first magic is checked.
  std::string_view magic2 = {};
  std::size_t offset2 = 0;
};

using namespace std::string_view_literals;

// Binary formats first (executables, documents, images, video, audio, fonts, archives); the first
// match wins, so more specific signatures come before shorter ones that share a prefix.
constexpr std::array SIGNATURES{
    // executables
    Signature{"\x7F" "ELF"sv, "application/x-executable"},
    Signature{"\0asm"sv, "application/wasm"},
    Signature{"\xCF\xFA\xED\xFE"sv, "application/x-mach-binary"},
    Signature{"\xCE\xFA\xED\xFE"sv, "application/x-mach-binary"},
    Signature{"MZ"sv, "application/vnd.microsoft.portable-executable"},
    // documents
    Signature{"%PDF-"sv, "application/pdf"},
    Signature{"{\\rtf"sv, "application/rtf"},
    Signature{"%!PS"sv, "application/postscript"},
    Signature{"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv, "application/x-ole-storage"},
    // images
    Signature{"\x89PNG"sv, "image/png"},
    Signature{"\xFF\xD8\xFF"sv, "image/jpeg"},
    Signature{"GIF87a"sv, "image/gif"},
    Signature{"GIF89a"sv, "image/gif"},
    Signature{"RIFF"sv, "image/webp", 0, "WEBP"sv, 8},
    Signature{"ftypavif"sv, "image/avif", 4},
    Signature{"ftypheic"sv, "image/heic", 4},
    Signature{"II*\0"sv, "image/tiff"},
    Signature{"MM\0*"sv, "image/tiff"},
    Signature{"\0\0\1\0"sv, "image/vnd.microsoft.icon"},
    Signature{"BM"sv, "image/bmp"},
    // video
    Signature{"RIFF"sv, "video/x-msvideo", 0, "AVI "sv, 8},
    Signature{"\x1A\x45\xDF\xA3"sv, "video/webm"},
    Signature{"FLV\x01"sv, "video/x-flv"},
    Signature{"ftyp"sv, "video/mp4", 4},
    // audio
    Signature{"RIFF"sv, "audio/x-wav", 0, "WAVE"sv, 8},
    Signature{"ID3"sv, "audio/mpeg"},
    Signature{"OggS"sv, "audio/ogg"},
    Signature{"fLaC"sv, "audio/x-flac"},
    Signature{"MThd"sv, "audio/midi"},
    Signature{"FORM"sv, "audio/aiff", 0, "AIFF"sv, 8},
    // fonts
    Signature{"wOFF\0\1\0\0"sv, "application/font-woff"},
    Signature{"wOF2"sv, "application/font-woff2"},
    Signature{"\0\1\0\0\0"sv, "application/font-sfnt"},
    Signature{"OTTO"sv, "application/font-sfnt"},
    // archives
    Signature{"PK\x03\x04"sv, "application/zip"},
    Signature{"\x1F\x8B\x08"sv, "application/gzip"},
    Signature{"BZh"sv, "application/x-bzip2"},
    Signature{"\xFD" "7zXZ\0"sv, "application/x-xz"},
    Signature{"7z\xBC\xAF\x27\x1C"sv, "application/x-7z-compressed"},
    Signature{"Rar!\x1A\x07"sv, "application/vnd.rar"},
    Signature{"\x28\xB5\x2F\xFD"sv, "application/zstd"},
    Signature{"ustar"sv, "application/x-tar", 257},
};

// Tags that mark HTML text after leading white space, each followed by a space or ">".
constexpr std::array HTML_TAGS{
    "<!DOCTYPE HTML"sv, "<HTML"sv, "<HEAD"sv, "<SCRIPT"sv, "<IFRAME"sv, "<H1"sv, "<DIV"sv, "<FONT"sv,
    "<TABLE"sv, "<A"sv, "<STYLE"sv, "<TITLE"sv, "<B"sv, "<BODY"sv, "<BR"sv, "<P"sv, "<!--"sv,
};

// The extension without its dot, compared exactly and case-sensitively, so "CSS" does not match
// "css".
struct Extension {
  std::string_view extension;
  std::string_view type;
};

// Searched in order; a path whose extension is missing from the table falls back to "text/html".
constexpr std::array EXTENSIONS{
    Extension{"css", "text/css"},        Extension{"less", "text/css"},
    Extension{"sass", "text/css"},       Extension{"styl", "text/css"},
    Extension{"csv", "text/csv"},        Extension{"html", "text/html"},
    Extension{"ico", "image/vnd.microsoft.icon"},
    Extension{"js", "text/javascript"},  Extension{"mjs", "text/javascript"},
    Extension{"json", "application/json"},
    Extension{"jsonld", "application/ld+json"},
    Extension{"mp4", "video/mp4"},       Extension{"bin", "application/octet-stream"},
    Extension{"rtf", "application/rtf"}, Extension{"svg", "image/svg+xml"},
    Extension{"txt", "text/plain"},
};

// The offset is checked first, so size - offset cannot wrap around. Example: "ustar" at 257 needs
// at least 262 bytes.
bool has_at(std::span<const std::uint8_t> bytes, std::size_t offset, std::string_view magic) {
  if (offset > bytes.size() || bytes.size() - offset < magic.size()) return false;
  for (std::size_t i = 0; i < magic.size(); ++i)
    if (bytes[offset + i] != static_cast<std::uint8_t>(magic[i])) return false;
  return true;
}

// Raises only ASCII a to z; other bytes pass unchanged, so the upper-case tags match either case.
char ascii_upper(std::uint8_t c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); }

bool starts_with_tag(std::span<const std::uint8_t> text, std::string_view tag) {
  // At least one byte must follow the tag to act as its terminator: "<html>" matches, while a body
  // of exactly "<HTML" does not.
  if (text.size() <= tag.size()) return false;
  for (std::size_t i = 0; i < tag.size(); ++i)
    if (ascii_upper(text[i]) != tag[i]) return false;
  return text[tag.size()] == ' ' || text[tag.size()] == '>';
}

bool is_html(std::span<const std::uint8_t> bytes) {
  std::size_t start = 0;
  // Skips tab, line feed, form feed, carriage return and space; other white space, such as
  // vertical tab or a byte-order mark, stops the skip.
  while (start < bytes.size() && (bytes[start] == '\t' || bytes[start] == '\n' || bytes[start] == '\f' ||
                                  bytes[start] == '\r' || bytes[start] == ' '))
    ++start;
  // When everything is white space, start equals the size and the subspan is empty, so no tag
  // matches.
  auto text = bytes.subspan(start);
  for (std::string_view tag : HTML_TAGS)
    if (starts_with_tag(text, tag)) return true;
  return false;
}

}  // namespace

// The first match wins. "RIFF....WEBP" is image/webp, while "RIFF....AVI " fails the webp entry's
// second check and goes on to video/x-msvideo. Any "ftyp" box other than avif or heic ends at
// video/mp4.
std::optional<std::string_view> sniff_content_type(std::span<const std::uint8_t> bytes) {
  for (const Signature& signature : SIGNATURES)
    if (has_at(bytes, signature.offset, signature.magic) &&
        (signature.magic2.empty() || has_at(bytes, signature.offset2, signature.magic2)))
      return signature.type;
  // The three kinds of text, last.
  if (is_html(bytes)) return "text/html";
  // XML and "#!" count only at byte 0; unlike HTML, leading white space is not skipped.
  if (has_at(bytes, 0, "<?xml")) return "text/xml";
  if (has_at(bytes, 0, "#!")) return "text/x-shellscript";
  return std::nullopt;
}

std::string_view content_type_for_extension(std::string_view path) {
  // Only the last dot counts: "data.tar.gz" gives "gz" and so "text/html". A dot in a directory
  // name also counts: "v1.2/readme" gives "2/readme".
  std::size_t dot = path.rfind('.');
  // With no dot the whole path is the extension, so a path that is just "css" maps to "text/css".
  std::string_view extension = dot == std::string_view::npos ? path : path.substr(dot + 1);
  for (const Extension& entry : EXTENSIONS)
    if (entry.extension == extension) return entry.type;
  return "text/html";
}

std::string_view content_type(std::string_view request_path, std::span<const std::uint8_t> bytes) {
  // SVG files skip sniffing, so one that begins with "<?xml" is served as image/svg+xml rather
  // than text/xml.
  if (!request_path.ends_with(".svg")) {
    auto sniffed = sniff_content_type(bytes);
    // A sniffed type beats the extension: a ".js" file beginning with "#!" is served as
    // text/x-shellscript, not text/javascript.
    if (sniffed && *sniffed != "text/plain") return *sniffed;
  }
  return content_type_for_extension(request_path);
}
