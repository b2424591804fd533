// Reading the default window icon from the executable's icon group. The platform calls sit behind
// IconPlatform, so the reading algorithm runs the same over the real layer and over a test fake.
#pragma once

#include "result.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

struct IconImage {
  std::vector<std::uint8_t> pixels;  // RGBA, rows top to bottom, width * height * 4 bytes
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// A bitmap of the platform layer, read as 32-bit blue-green-red-alpha rows from the top.
class IconBitmap {
 public:
  virtual ~IconBitmap() = default;
  // Copies lines 0 to lines - 1 at `width` pixels a row into out; returns the lines copied.
  virtual std::uint32_t copy_lines(std::uint32_t width, std::uint32_t lines, std::span<std::uint8_t> out) const = 0;
};

struct IconBitmaps {
  std::unique_ptr<IconBitmap> colour;  // none: a monochrome icon
  std::unique_ptr<IconBitmap> mask;    // may be none
};

enum class IconAxis { width, height };

class IconPlatform {
 public:
  virtual ~IconPlatform() = default;
  // The system's icon size along one axis; 0 or less when it has none.
  virtual int icon_metric(IconAxis axis) const = 0;
  // The image of the executable's icon group picked for and scaled to the size, as its colour and
  // mask bitmaps.
  virtual Result<IconBitmaps> load_icon(std::uint16_t group, std::uint32_t width, std::uint32_t height) const = 0;
};

// The icon size of the metrics (32 for a metric of 0 or less), the group's image for it, its pixels
// turned to RGBA; alpha comes from the mask when the image has none.
Result<IconImage> read_window_icon(const IconPlatform& platform);

// The same with every failure dropped: the window then shows no icon of its own.
std::optional<IconImage> read_default_window_icon(const IconPlatform& platform);
