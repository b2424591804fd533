// The executable's own resources, compiled in as read-only data: the application icon group, the
// version block and the manifest text, each in language 1033 (English, United States).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

inline constexpr std::uint16_t APPLICATION_ICON_GROUP = 32512;
inline constexpr std::uint16_t RESOURCE_LANGUAGE = 1033;

// One image of an icon group: its group entry and the icon resource it names (a PNG image).
struct IconGroupImage {
  std::uint8_t width;  // 0 stands for 256
  std::uint8_t height;
  std::uint8_t colour_count;
  std::uint16_t planes;
  std::uint16_t bit_count;
  std::uint16_t icon_id;
  std::span<const std::uint8_t> png;

  constexpr std::uint32_t pixel_width() const { return width == 0 ? 256 : width; }
  constexpr std::uint32_t pixel_height() const { return height == 0 ? 256 : height; }
};

struct IconGroupResource {
  std::uint16_t id;
  std::uint16_t language;
  std::span<const IconGroupImage> images;
};

struct VersionFixedPart {
  std::array<std::uint16_t, 4> file_version;
  std::array<std::uint16_t, 4> product_version;
  std::uint32_t flags_mask;
  std::uint32_t flags;
  std::uint32_t operating_system;
  std::uint32_t file_type;
  std::uint32_t file_subtype;
  std::uint64_t date;
};

struct VersionString {
  std::string_view key;
  std::string_view value;
};

struct VersionResource {
  std::uint16_t id;
  std::uint16_t language;
  VersionFixedPart fixed;
  std::string_view string_table;  // language and code page as hex text
  std::span<const VersionString> strings;
  std::uint16_t translation_language;
  std::uint16_t translation_code_page;
};

struct ManifestResource {
  std::uint16_t type;
  std::uint16_t id;
  std::uint16_t language;
  std::string_view text;
};

struct ResourceTable {
  std::span<const IconGroupResource> icon_groups;
  const VersionResource* version;
  const ManifestResource* manifest;

  const IconGroupResource* find_icon_group(std::uint16_t id) const;

  // The resources of this executable.
  static const ResourceTable& embedded();
};

// The icon groups generated from icons/ at build time.
std::span<const IconGroupResource> embedded_icon_groups();
