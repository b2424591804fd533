// Installing the default window icon.
#include "icon_folder.hpp"

#include "gobject_ptr.hpp"

#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>

namespace {

// GTK builds the X11 window icon (_NET_WM_ICON) only from sizes the icon theme lists for the name,
// and an image lying loose in a search-path folder has none: the image goes into the size folder
// of the hicolor theme, which every theme falls back to. The index describes that folder for a
// system without a hicolor theme of its own; where one exists, it is read first and lists it too.
Result<std::string> write_themed_png(GdkTexture* texture, const IconImage& icon, std::string_view name,
                                     const std::string& folder) {
  std::string size = std::to_string(icon.width) + "x" + std::to_string(icon.height);
  std::string theme = folder + "/hicolor";
  std::string apps = theme + "/" + size + "/apps";
  std::error_code error;
  std::filesystem::create_directories(apps, error);
  if (error) return make_error("cannot create the icon folder " + apps + ": " + error.message());
  std::ofstream(theme + "/index.theme") << "[Icon Theme]\nName=Hicolor\nDirectories=" << size << "/apps\n\n["
                                        << size << "/apps]\nSize=" << icon.width << "\nType=Threshold\n";
  std::string path = apps + "/" + std::string(name) + ".png";
  if (!gdk_texture_save_to_png(texture, path.c_str())) return make_error("cannot write " + path);
  return path;
}

}  // namespace

Result<> install_window_icon(const IconImage& icon, std::string_view name, const std::string& folder) {
  if (icon.width == 0 || icon.height == 0 || icon.pixels.size() != std::size_t{icon.width} * icon.height * 4) {
    return make_error("the window icon has no usable pixels");
  }
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return make_error("cannot create the icon folder " + folder + ": " + error.message());

  GBytes* bytes = g_bytes_new(icon.pixels.data(), icon.pixels.size());
  GObjectPtr<GdkTexture> texture(gdk_memory_texture_new(static_cast<int>(icon.width), static_cast<int>(icon.height),
                                                        GDK_MEMORY_R8G8B8A8, bytes, std::size_t{icon.width} * 4));
  g_bytes_unref(bytes);
  std::string path = folder + "/" + std::string(name) + ".png";
  if (!gdk_texture_save_to_png(texture.get(), path.c_str())) return make_error("cannot write " + path);
  auto themed = write_themed_png(texture.get(), icon, name, folder);
  if (!themed) return themed.error();

  GtkIconTheme* theme = gtk_icon_theme_get_for_display(gdk_display_get_default());
  gtk_icon_theme_add_search_path(theme, folder.c_str());
  std::string icon_name(name);
  gtk_window_set_default_icon_name(icon_name.c_str());
  return {};
}
