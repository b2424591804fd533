/*
 * Checks the resource table built into the program and the icon code that reads from it. The icon
 * group should hold six 32-bit PNG images in ascending size with icon ids 1 to 6. The version
 * block should have fixed numbers and six strings in order, and the manifest a common-controls
 * dependency without certain other keys. pick_icon_image and PixbufIconPlatform are tested against
 * that same group, and build_app_context should take its 48 by 48 window icon from it.
 */
#include "executable_resources.hpp"

#include "app_context.hpp"
#include "pixbuf_icon_platform.hpp"

#include <gtest/gtest.h>

namespace {

// Reads four bytes at offset as one big-endian number, the way PNG stores its IHDR fields; it
// reads without a range check, so callers first assert that the image is long enough.
std::uint32_t big_endian(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return std::uint32_t{bytes[offset]} << 24 | std::uint32_t{bytes[offset + 1]} << 16 |
         std::uint32_t{bytes[offset + 2]} << 8 | bytes[offset + 3];
}

}  // namespace

TEST(ExecutableResources, IconGroupHoldsSixRgbaPngs) {
  const IconGroupResource* group = ResourceTable::embedded().find_icon_group(APPLICATION_ICON_GROUP);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->language, 1033);
  const std::uint32_t sizes[] = {16, 24, 32, 48, 64, 256};
  ASSERT_EQ(group->images.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    const IconGroupImage& image = group->images[i];
    SCOPED_TRACE(sizes[i]);
    // A 256-pixel image is stored with width 0 in the group entry, while pixel_width() still
    // reports 256, so both are checked.
    EXPECT_EQ(image.width, sizes[i] == 256 ? 0 : sizes[i]);
    EXPECT_EQ(image.pixel_width(), sizes[i]);
    EXPECT_EQ(image.pixel_height(), sizes[i]);
    EXPECT_EQ(image.planes, 1);
    EXPECT_EQ(image.bit_count, 32);
    EXPECT_EQ(image.colour_count, 0);
    EXPECT_EQ(image.icon_id, i + 1);
    // PNG signature, then the IHDR chunk: width, height, bit depth 8, colour type 6 (RGBA).
    ASSERT_GT(image.png.size(), 26u);
    EXPECT_EQ(image.png[1], 'P');
    // The PNG signature takes 8 bytes and the IHDR chunk's length and type take 8 more, which puts
    // width at 16, height at 20, bit depth at 24 and colour type at 25.
    EXPECT_EQ(big_endian(image.png, 16), sizes[i]);
    EXPECT_EQ(big_endian(image.png, 20), sizes[i]);
    EXPECT_EQ(image.png[24], 8);
    EXPECT_EQ(image.png[25], 6);
  }
  // Group id 1 is expected to have no entry, so find_icon_group returns nullptr for it.
  EXPECT_EQ(ResourceTable::embedded().find_icon_group(1), nullptr);
}

TEST(ExecutableResources, VersionBlockAndManifest) {
  const VersionResource& version = *ResourceTable::embedded().version;
  EXPECT_EQ(version.id, 1);
  EXPECT_EQ(version.language, 1033);
  EXPECT_EQ(version.fixed.file_version, (std::array<std::uint16_t, 4>{1, 0, 0, 0}));
  EXPECT_EQ(version.fixed.product_version, (std::array<std::uint16_t, 4>{1, 0, 0, 0}));
  EXPECT_EQ(version.fixed.flags_mask, 0x3Fu);
  EXPECT_EQ(version.fixed.flags, 0u);
  EXPECT_EQ(version.fixed.operating_system, 0x40004u);
  EXPECT_EQ(version.fixed.file_type, 1u);
  EXPECT_EQ(version.fixed.file_subtype, 0u);
  EXPECT_EQ(version.fixed.date, 0u);
  // The string table key is the translation's language and code page written as eight hex digits,
  // so it and the next two expectations must change together.
  EXPECT_EQ(version.string_table, "000004b0");
  EXPECT_EQ(version.translation_language, 0);
  EXPECT_EQ(version.translation_code_page, 0x04B0);
  // The legal notice is the maker's own wording, so only its key is fixed.
  const std::pair<std::string_view, std::string_view> expected[] = {
      {"CompanyName", "BRENVIK"},
      {"FileDescription", "Quilvo Accounting"},
      {"FileVersion", "1.0.0"},
      {"LegalCopyright", ""},
      {"ProductName", "Quilvo Accounting"},
      {"ProductVersion", "1.0.0"},
  };
  ASSERT_EQ(version.strings.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(version.strings[i].key, expected[i].first);
    if (!expected[i].second.empty()) {
      EXPECT_EQ(version.strings[i].value, expected[i].second);
    }
  }

  const ManifestResource& manifest = *ResourceTable::embedded().manifest;
  EXPECT_EQ(manifest.type, 24);
  EXPECT_EQ(manifest.id, 1);
  for (std::string_view part : {"name=\"Microsoft.Windows.Common-Controls\"", "type=\"win32\"", "version=\"6.0.0.0\"",
                                "processorArchitecture=\"*\"", "publicKeyToken=\"6595b64144ccf1df\"", "language=\"*\""})
    EXPECT_NE(manifest.text.find(part), std::string_view::npos) << part;
  for (std::string_view absent : {"dpiAware", "requestedExecutionLevel", "supportedOS"})
    EXPECT_EQ(manifest.text.find(absent), std::string_view::npos) << absent;
}

TEST(PixbufIconPlatform, PicksTheNearestImage) {
  const IconGroupResource& group = *ResourceTable::embedded().find_icon_group(APPLICATION_ICON_GROUP);
  struct Case {
    std::uint32_t asked;
    std::uint32_t picked;
  };
  // Ties go to the larger image: 20 is 4 away from both 16 and 24 and gets 24, and 40 is 8 away
  // from both 32 and 48 and gets 48. Past the ends the nearest image still wins, so 100 gets 64
  // (36 away against 156) and 512 gets 256.
  const Case cases[] = {{16, 16}, {20, 24}, {28, 32}, {40, 48}, {56, 64}, {100, 64}, {200, 256}, {512, 256}, {1, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    EXPECT_EQ(pick_icon_image(group, c.asked, c.asked)->pixel_width(), c.picked);
  }
}

TEST(PixbufIconPlatform, DefaultWindowIconIsReadFromTheIconGroup) {
  AppContext context = build_app_context(AssetTable::embedded());
  ASSERT_TRUE(context.window_icon.has_value());
  const IconImage& icon = *context.window_icon;
  EXPECT_EQ(icon.width, 48u);
  EXPECT_EQ(icon.height, 48u);
  ASSERT_EQ(icon.pixels.size(), 48u * 48u * 4u);

  // The same pixel decoded straight from the 48 px PNG, in RGBA order: the layer's bitmaps and the
  // byte swap together must give it back.
  PixbufIconPlatform platform(ResourceTable::embedded());
  Result<IconBitmaps> bitmaps = platform.load_icon(APPLICATION_ICON_GROUP, 48, 48);
  ASSERT_TRUE(bitmaps.ok());
  std::vector<std::uint8_t> bgra(48 * 48 * 4);
  ASSERT_EQ(bitmaps->colour->copy_lines(48, 48, bgra), 48u);
  // Byte offset of pixel (24, 24) in a 48-pixel-wide buffer with 4 bytes per pixel: (24 × 48 + 24)
  // × 4 = 4704.
  const std::size_t centre = (24 * 48 + 24) * 4;
  // Red and blue trade places between the BGRA bitmap and the RGBA icon, while alpha stays where
  // it is.
  EXPECT_EQ(icon.pixels[centre + 0], bgra[centre + 2]);
  EXPECT_EQ(icon.pixels[centre + 2], bgra[centre + 0]);
  EXPECT_EQ(icon.pixels[centre + 3], bgra[centre + 3]);
  EXPECT_GT(icon.pixels[centre + 3], 0);
  // A width other than the loaded image's makes copy_lines copy nothing and return 0.
  EXPECT_EQ(bitmaps->colour->copy_lines(47, 48, bgra), 0u);
}
