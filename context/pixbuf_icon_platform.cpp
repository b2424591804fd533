// Decoding, picking and scaling the icon group's PNG images into device-style bitmaps.
#include "pixbuf_icon_platform.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Drops one GObject reference, so a GObjectPtr owns exactly the reference it was given.
struct GObjectUnref {
  void operator()(void* object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// A bitmap held as 32-bit BGRA rows from the top.
class MemoryBitmap final : public IconBitmap {
 public:
  // Keeps the pixel buffer it is given; load_icon makes that buffer width * height * 4 bytes.
  MemoryBitmap(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> pixels)
      : width_(width), height_(height), pixels_(std::move(pixels)) {}

  // A width other than the bitmap's own copies nothing. Otherwise the count copied is the smallest
  // of the lines asked, the height, and the whole rows that fit in out. For example, 48 lines of a
  // 48-wide bitmap into a buffer of 40 rows copy 40.
  std::uint32_t copy_lines(std::uint32_t width, std::uint32_t lines, std::span<std::uint8_t> out) const override {
    if (width != width_) return 0;
    const std::size_t row = std::size_t{width} * 4;
    std::uint32_t copied = std::min({lines, height_, static_cast<std::uint32_t>(out.size() / row)});
    std::memcpy(out.data(), pixels_.data(), row * copied);
    return copied;
  }

 private:
  std::uint32_t width_;
  std::uint32_t height_;
  std::vector<std::uint8_t> pixels_;
};

// The loader is closed even after a failed write. When both calls fail, the write error's message
// is the one reported.
Result<GObjectPtr<GdkPixbuf>> decode_png(std::span<const std::uint8_t> png) {
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader) return make_error("no PNG loader");
  GError* raw_error = nullptr;
  bool written = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), &raw_error);
  ErrorPtr write_error(raw_error);
  // Cleared so that the close call gets an empty error slot, as GError reporting requires.
  raw_error = nullptr;
  bool closed = gdk_pixbuf_loader_close(loader.get(), &raw_error);
  ErrorPtr close_error(raw_error);
  if (!written || !closed) {
    const GError* error = write_error ? write_error.get() : close_error.get();
    return make_error(std::string("cannot decode the icon image: ") + (error ? error->message : "unknown error"));
  }
  // The loader keeps ownership of this pixbuf; the copy made below is a new reference that
  // outlives the loader.
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!pixbuf) return make_error("cannot decode the icon image");
  return GObjectPtr<GdkPixbuf>(gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0));  // a copy with RGBA rows
}

}  // namespace

// The distance is the sum of the width and height differences. For 48x48, images of 32x32 and
// 64x64 both score 32, and the tie goes to 64x64. An empty group gives nullptr.
const IconGroupImage* pick_icon_image(const IconGroupResource& group, std::uint32_t width, std::uint32_t height) {
  const IconGroupImage* best = nullptr;
  long best_distance = 0;
  for (const IconGroupImage& image : group.images) {
    long distance = std::labs(static_cast<long>(image.pixel_width()) - static_cast<long>(width)) +
                    std::labs(static_cast<long>(image.pixel_height()) - static_cast<long>(height));
    if (!best || distance < best_distance ||
        (distance == best_distance && image.pixel_width() > best->pixel_width())) {
      best = &image;
      best_distance = distance;
    }
  }
  return best;
}

// The axis is ignored: both sides are ICON_SIZE, which is positive, so read_window_icon never
// falls back to its own size.
int PixbufIconPlatform::icon_metric(IconAxis) const { return ICON_SIZE; }

Result<IconBitmaps> PixbufIconPlatform::load_icon(std::uint16_t group_id, std::uint32_t width,
                                                  std::uint32_t height) const {
  const IconGroupResource* group = resources_.find_icon_group(group_id);
  if (!group) return make_error("no icon group " + std::to_string(group_id));
  const IconGroupImage* image = pick_icon_image(*group, width, height);
  if (!image) return make_error("the icon group is empty");

  Result<GObjectPtr<GdkPixbuf>> decoded = decode_png(image->png);
  if (!decoded) return decoded.error();
  GObjectPtr<GdkPixbuf> pixbuf = std::move(decoded).value();
  if (!pixbuf) return make_error("cannot convert the icon image");
  // The image is scaled only when its decoded size differs from the requested one; reset drops the
  // unscaled pixbuf after the scale call has read it.
  if (static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf.get())) != width ||
      static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf.get())) != height) {
    pixbuf.reset(gdk_pixbuf_scale_simple(pixbuf.get(), static_cast<int>(width), static_cast<int>(height),
                                         GDK_INTERP_HYPER));
    if (!pixbuf) return make_error("cannot scale the icon image");
  }

  // The colour bitmap in blue-green-red-alpha order; the mask set where the image is transparent.
  const std::size_t size = std::size_t{width} * height * 4;
  std::vector<std::uint8_t> colour(size);
  std::vector<std::uint8_t> mask(size);
  const guint8* rows = gdk_pixbuf_read_pixels(pixbuf.get());
  // Rows can be padded, so each row starts at y * rowstride rather than y * width * 4; the alpha
  // copy guarantees four bytes per pixel.
  const std::size_t stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf.get()));
  for (std::uint32_t y = 0; y < height; ++y) {
    const guint8* source = rows + y * stride;
    for (std::uint32_t x = 0; x < width; ++x, source += 4) {
      std::uint8_t* target = &colour[(std::size_t{y} * width + x) * 4];
      // RGBA becomes BGRA: red and blue trade places, while green and alpha stay where they are.
      target[0] = source[2];
      target[1] = source[1];
      target[2] = source[0];
      target[3] = source[3];
      // Only the first three bytes of each mask pixel are written, and the fourth stays zero. A
      // fully transparent pixel gets 0xFF; any other pixel gets 0.
      std::memset(&mask[(std::size_t{y} * width + x) * 4], source[3] == 0 ? 0xFF : 0x00, 3);
    }
  }
  IconBitmaps bitmaps;
  bitmaps.colour = std::make_unique<MemoryBitmap>(width, height, std::move(colour));
  bitmaps.mask = std::make_unique<MemoryBitmap>(width, height, std::move(mask));
  return bitmaps;
}
