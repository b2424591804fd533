// The default window icon: size, pick, read the colour bitmap, alpha from the mask, BGRA -> RGBA.
#include "window_icon.hpp"

#include "executable_resources.hpp"

#include <algorithm>

namespace {

constexpr std::uint32_t FALLBACK_ICON_SIZE = 32;

std::uint32_t icon_size(const IconPlatform& platform, IconAxis axis) {
  int metric = platform.icon_metric(axis);
  return metric > 0 ? static_cast<std::uint32_t>(metric) : FALLBACK_ICON_SIZE;
}

// The read fails unless every requested line lands in the width * height * 4 buffer; a
// MemoryBitmap of a different width copies none.
Result<std::vector<std::uint8_t>> read_bitmap(const IconBitmap& bitmap, std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4);
  if (bitmap.copy_lines(width, height, pixels) < height) return make_error("the icon bitmap has too few lines");
  return pixels;
}

}  // namespace

// Both bitmaps are read at the same size that load_icon was asked to produce.
Result<IconImage> read_window_icon(const IconPlatform& platform) {
  const std::uint32_t width = icon_size(platform, IconAxis::width);
  const std::uint32_t height = icon_size(platform, IconAxis::height);

  Result<IconBitmaps> icon = platform.load_icon(APPLICATION_ICON_GROUP, width, height);
  if (!icon) return icon.error();
  if (!icon->colour) return make_error("monochrome icons are not supported");

  Result<std::vector<std::uint8_t>> colour = read_bitmap(*icon->colour, width, height);
  if (!colour) return colour.error();
  std::vector<std::uint8_t>& pixels = colour.value();

  bool has_alpha = false;
  // Any nonzero fourth byte counts as alpha, so an image whose alpha bytes are all zero is treated
  // as having no alpha at all.
  for (std::size_t i = 3; i < pixels.size(); i += 4) has_alpha = has_alpha || pixels[i] != 0;
  if (!has_alpha) {
    // An image without alpha is transparent where its mask is set.
    if (!icon->mask) return make_error("the icon has no alpha and no mask");
    Result<std::vector<std::uint8_t>> mask = read_bitmap(*icon->mask, width, height);
    if (!mask) return mask.error();
    const std::vector<std::uint8_t>& mask_pixels = mask.value();
    const std::size_t count = std::min(pixels.size(), mask_pixels.size()) / 4;
    // A mask pixel whose first byte is zero makes that pixel opaque (255); any other makes it
    // transparent (0).
    for (std::size_t i = 0; i < count; ++i) pixels[i * 4 + 3] = mask_pixels[i * 4] == 0 ? 255 : 0;
  }

  // Swapping bytes 0 and 2 of each pixel turns BGRA into RGBA in place.
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
  return IconImage{std::move(pixels), width, height};
}

std::optional<IconImage> read_default_window_icon(const IconPlatform& platform) {
  Result<IconImage> icon = read_window_icon(platform);
  if (!icon) return std::nullopt;
  return std::move(icon).value();
}
