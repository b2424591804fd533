// Installing the default window icon.
#include "icon_folder.hpp"

#include "gobject_ptr.hpp"

#include <gtk/gtk.h>

#include <filesystem>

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

  GtkIconTheme* theme = gtk_icon_theme_get_for_display(gdk_display_get_default());
  gtk_icon_theme_add_search_path(theme, folder.c_str());
  std::string icon_name(name);
  gtk_window_set_default_icon_name(icon_name.c_str());
  return {};
}
