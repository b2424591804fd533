// Semantic Versioning 2.0.0 versions, parsed strictly.
#pragma once

#include "result.hpp"

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

// Pre_release and build_metadata are empty when absent; the defaulted == also compares build
// metadata.
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;
  std::string build_metadata;

  bool operator==(const SemVer&) const = default;
};

Result<SemVer> parse_semver(std::string_view text);
