/*
 * Tests read_window_icon and read_default_window_icon against a scripted IconPlatform. The size
 * comes from the platform's metrics, and each axis falls back to 32 when its metric is not
 * positive. The colour bitmap's BGRA rows become RGBA, and alpha comes from the mask only when the
 * colour image has none. Any failure gives an error from read_window_icon and an empty optional
 * from read_default_window_icon, and an app context still builds without an icon.
 */
#include "window_icon.hpp"

#include "app_context.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A bitmap of `lines` rows; counts how often it is read.
class FakeBitmap final : public IconBitmap {
 public:
  // reads points at a counter owned by the FakePlatform that made the bitmap, so the bitmap must
  // not outlive that platform.
  FakeBitmap(std::uint32_t width, std::uint32_t lines, std::vector<std::uint8_t> bgra, int* reads)
      : width_(width), lines_(lines), bgra_(std::move(bgra)), reads_(reads) {}

  // Returns 0 for any width other than the bitmap's own. Otherwise it copies up to its own line
  // count of rows, at most out.size() bytes, and returns how many, so a short bitmap reports fewer
  // lines than were asked for.
  std::uint32_t copy_lines(std::uint32_t width, std::uint32_t lines, std::span<std::uint8_t> out) const override {
    ++*reads_;
    if (width != width_) return 0;
    std::uint32_t copied = std::min(lines, lines_);
    std::memcpy(out.data(), bgra_.data(), std::min(out.size(), std::size_t{copied} * width * 4));
    return copied;
  }

 private:
  std::uint32_t width_, lines_;
  std::vector<std::uint8_t> bgra_;
  int* reads_;
};

// The platform layer as the tests set it up: metrics, the icon's bitmaps, and what was asked.
struct FakePlatform final : IconPlatform {
  int metric_width = 32, metric_height = 32;
  bool has_group = true, monochrome = false, has_mask = true;
  // ~0u sets no limit, because load_icon takes the minimum of this and the asked height.
  std::uint32_t colour_lines = ~0u, mask_lines = ~0u;
  std::vector<std::uint8_t> colour;  // BGRA of the asked size, repeated from this pattern
  std::vector<std::uint8_t> mask;
  // These are mutable so the const load_icon can record what it was asked and the bitmaps can
  // count their reads.
  mutable std::uint32_t asked_width = 0, asked_height = 0;
  mutable int colour_reads = 0, mask_reads = 0;

  int icon_metric(IconAxis axis) const override { return axis == IconAxis::width ? metric_width : metric_height; }

  Result<IconBitmaps> load_icon(std::uint16_t group, std::uint32_t width, std::uint32_t height) const override {
    asked_width = width;
    asked_height = height;
    if (!has_group || group != 32512) return make_error("no such icon");
    IconBitmaps bitmaps;
    // Fills a width × height × 4 buffer by repeating the pattern; an empty pattern gives all
    // zeros.
    const auto fill = [&](const std::vector<std::uint8_t>& pattern) {
      std::vector<std::uint8_t> out(std::size_t{width} * height * 4);
      for (std::size_t i = 0; i < out.size(); ++i) out[i] = pattern.empty() ? 0 : pattern[i % pattern.size()];
      return out;
    };
    if (!monochrome)
      bitmaps.colour = std::make_unique<FakeBitmap>(width, std::min(height, colour_lines), fill(colour), &colour_reads);
    if (has_mask)
      bitmaps.mask = std::make_unique<FakeBitmap>(width, std::min(height, mask_lines), fill(mask), &mask_reads);
    return bitmaps;
  }
};

}  // namespace

TEST(WindowIcon, SizeComesFromTheMetricsWith32AsFallback) {
  struct Case {
    int metric_width, metric_height;
    std::uint32_t width, height;
  };
  // Each axis falls back on its own: metrics -4 and 48 give 32 by 48, and 16 and -1 give 16 by 32.
  const Case cases[] = {{0, 0, 32, 32}, {-4, 48, 32, 48}, {16, -1, 16, 32}, {48, 24, 48, 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.metric_width) + "x" + std::to_string(c.metric_height));
    FakePlatform platform;
    platform.metric_width = c.metric_width;
    platform.metric_height = c.metric_height;
    platform.colour = {1, 2, 3, 255};
    auto icon = read_default_window_icon(platform);
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(platform.asked_width, c.width);
    EXPECT_EQ(platform.asked_height, c.height);
    EXPECT_EQ(icon->width, c.width);
    EXPECT_EQ(icon->height, c.height);
    EXPECT_EQ(icon->pixels.size(), std::size_t{c.width} * c.height * 4);
  }
}

TEST(WindowIcon, OwnAlphaIsKeptAndBlueAndRedSwap) {
  FakePlatform platform;
  platform.colour = {10, 20, 30, 0, 40, 50, 60, 128};  // BGRA: one transparent, one half-opaque pixel
  platform.mask = {0, 0, 0, 0};
  auto icon = read_default_window_icon(platform);
  ASSERT_TRUE(icon.has_value());
  // One non-zero alpha in the colour image is enough for the mask to stay unread.
  EXPECT_EQ(platform.mask_reads, 0);
  const std::vector<std::uint8_t> first(icon->pixels.begin(), icon->pixels.begin() + 8);
  EXPECT_EQ(first, (std::vector<std::uint8_t>{30, 20, 10, 0, 60, 50, 40, 128}));
}

TEST(WindowIcon, AlphaComesFromTheMaskWhenTheImageHasNone) {
  FakePlatform platform;
  platform.colour = {10, 20, 30, 0, 40, 50, 60, 0};
  // A mask byte of 0 becomes alpha 255, and 255 becomes alpha 0.
  platform.mask = {0, 0, 0, 0, 255, 255, 255, 0};  // opaque, then transparent
  auto icon = read_default_window_icon(platform);
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(platform.mask_reads, 1);
  const std::vector<std::uint8_t> first(icon->pixels.begin(), icon->pixels.begin() + 8);
  EXPECT_EQ(first, (std::vector<std::uint8_t>{30, 20, 10, 255, 60, 50, 40, 0}));
}

TEST(WindowIcon, EveryFailureLeavesNoIcon) {
  struct Case {
    std::string_view name;
    void (*setup)(FakePlatform&);
    std::string_view error;
  };
  const Case cases[] = {
      {"no icon group", [](FakePlatform& p) { p.has_group = false; }, "no such icon"},
      {"monochrome icon", [](FakePlatform& p) { p.monochrome = true; }, "monochrome icons are not supported"},
      {"colour bitmap too short", [](FakePlatform& p) { p.colour_lines = 31; }, "the icon bitmap has too few lines"},
      {"no alpha, mask too short",
       [](FakePlatform& p) {
         p.colour = {1, 2, 3, 0};
         p.mask_lines = 0;
       },
       "the icon bitmap has too few lines"},
      {"no alpha, no mask",
       [](FakePlatform& p) {
         p.colour = {1, 2, 3, 0};
         p.has_mask = false;
       },
       "the icon has no alpha and no mask"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform platform;
    // Colour with non-zero alpha is the base case, so only the setup's change can make the read
    // fail.
    platform.colour = {1, 2, 3, 4};
    c.setup(platform);
    Result<IconImage> icon = read_window_icon(platform);
    ASSERT_FALSE(icon.ok());
    EXPECT_EQ(icon.error().message, c.error);
    EXPECT_FALSE(read_default_window_icon(platform).has_value());
  }
}

TEST(WindowIcon, ContextWithoutAReadableIconStillBuilds) {
  FakePlatform platform;
  platform.has_group = false;
  AppContext without = build_app_context(AssetTable::embedded(), platform);
  // A missing icon leaves window_icon empty while the rest of the context, such as the product
  // settings, is still filled in.
  EXPECT_FALSE(without.window_icon.has_value());
  EXPECT_EQ(without.product_settings.product_name, "Quilvo Accounting");
}
