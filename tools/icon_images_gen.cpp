// Build-time generator of the icon group's images: icons/icon.png scaled to the six sizes as 8-bit
// RGBA PNGs, written as PNG files (for desktop integration) and as a generated C++ source.
//   icon_images_gen <icon.png> <output .cpp> <png folder>
#include "generated_source.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <array>
#include <cstdio>
#include <memory>

namespace {

constexpr std::array<int, 6> SIZES{16, 24, 32, 48, 64, 256};

struct GObjectUnref {
  void operator()(void* object) const { g_object_unref(object); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, GObjectUnref>;

std::vector<std::uint8_t> png_bytes(GdkPixbuf* pixbuf) {
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  if (!gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &error, "compression", "9", nullptr))
    fail(std::string("cannot encode PNG: ") + (error ? error->message : "unknown error"));
  std::vector<std::uint8_t> bytes(buffer, buffer + size);
  g_free(buffer);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) fail("usage: icon_images_gen <icon.png> <output .cpp> <png folder>");
  GError* error = nullptr;
  Pixbuf source(gdk_pixbuf_new_from_file(argv[1], &error));
  if (!source) fail(std::string("cannot read ") + argv[1] + ": " + (error ? error->message : "unknown error"));
  // Colour type 6 needs an alpha channel even when the source has none.
  Pixbuf rgba(gdk_pixbuf_add_alpha(source.get(), FALSE, 0, 0, 0));

  std::string out =
      "// Generated at build time from icons/icon.png by tools/icon_images_gen. Do not edit.\n"
      "#include \"executable_resources.hpp\"\n\n#include <array>\n\nnamespace {\n\n";
  std::string entries;
  for (std::size_t i = 0; i < SIZES.size(); ++i) {
    const int size = SIZES[i];
    Pixbuf scaled(gdk_pixbuf_scale_simple(rgba.get(), size, size, GDK_INTERP_HYPER));
    if (!scaled) fail("cannot scale the icon to " + std::to_string(size));
    std::vector<std::uint8_t> png = png_bytes(scaled.get());
    write_file(std::filesystem::path(argv[3]) / (std::to_string(size) + ".png"),
               std::string(png.begin(), png.end()));
    const std::string name = "ICON_" + std::to_string(i + 1);
    out += byte_array(name, png) + "\n";
    // A group entry writes 256 as 0; planes 1, 32 bits a pixel, no palette; icon resources 1 to 6.
    const int entry_size = size >= 256 ? 0 : size;
    entries += "    {" + std::to_string(entry_size) + ", " + std::to_string(entry_size) + ", 0, 1, 32, " +
               std::to_string(i + 1) + ", " + name + "},\n";
  }
  out += "constexpr std::array<IconGroupImage, " + std::to_string(SIZES.size()) + "> IMAGES{{\n" + entries +
         "}};\n\n"
         "constexpr std::array<IconGroupResource, 1> GROUPS{{\n"
         "    {APPLICATION_ICON_GROUP, RESOURCE_LANGUAGE, IMAGES},\n"
         "}};\n\n}  // namespace\n\n"
         "std::span<const IconGroupResource> embedded_icon_groups() { return GROUPS; }\n";
  write_file(argv[2], out);
  std::printf("icon group: %zu images\n", SIZES.size());
  return 0;
}
