// Strict Semantic Versioning 2.0.0: MAJOR.MINOR.PATCH[-PRE.RELEASE][+BUILD.METADATA].
#include "semver.hpp"

#include <charconv>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The allowed characters are ASCII letters, digits and the hyphen.
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// A numeric identifier: digits only, no leading zero unless it is "0", within 64 bits.
bool parse_number(std::string_view text, std::uint64_t& out) {
  // Rejects "" and "01"; the digit loop then rejects any sign or other character.
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  for (char c : text)
    if (!is_digit(c)) return false;
  // Values past 2^64 - 1 make from_chars report out of range, which fails this check.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc{} && end == text.data() + text.size();
}

// Dot-separated, non-empty identifiers of [0-9A-Za-z-]; numeric pre-release identifiers must not
// have leading zeros (build metadata may).
bool valid_identifiers(std::string_view text, bool numeric_without_leading_zero) {
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = text.find('.', start);
    std::string_view identifier = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Empty identifiers fail, so "1.0.0-", "1.0.0-a..b" and a trailing dot are all invalid.
    if (identifier.empty()) return false;
    bool numeric = true;
    for (char c : identifier) {
      if (!is_identifier_char(c)) return false;
      numeric = numeric && is_digit(c);
    }
    // Only all-digit identifiers are checked for a leading zero: in a pre-release "01" fails and
    // "0a1" passes, while build metadata "001" passes.
    if (numeric && numeric_without_leading_zero && identifier.size() > 1 && identifier[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
  const auto invalid = [&] { return make_error("invalid semantic version \"" + std::string(text) + "\""); };
  SemVer version;

  std::string_view rest = text;
  // Build metadata is split off at the first "+" before any "-" is searched for, so in "1.0.0+a-b"
  // the hyphen is not taken as a pre-release.
  if (std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    std::string_view build = rest.substr(plus + 1);
    if (!valid_identifiers(build, false)) return invalid();
    version.build_metadata = std::string(build);
    rest = rest.substr(0, plus);
  }
  // The first remaining "-" starts the pre-release, and later hyphens belong to it: "1.0.0-rc-1"
  // has pre-release "rc-1".
  if (std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    std::string_view pre = rest.substr(dash + 1);
    if (!valid_identifiers(pre, true)) return invalid();
    version.pre_release = std::string(pre);
    rest = rest.substr(0, dash);
  }

  std::size_t first = rest.find('.');
  std::size_t second = first == std::string_view::npos ? first : rest.find('.', first + 1);
  if (second == std::string_view::npos) return invalid();
  if (!parse_number(rest.substr(0, first), version.major) ||
      !parse_number(rest.substr(first + 1, second - first - 1), version.minor) ||
      !parse_number(rest.substr(second + 1), version.patch))
    return invalid();
  return version;
}
