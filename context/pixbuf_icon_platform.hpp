// The icon platform layer of this build: icon groups of the resource table, decoded and scaled
// with gdk-pixbuf.
#pragma once

#include "executable_resources.hpp"
#include "window_icon.hpp"

class PixbufIconPlatform final : public IconPlatform {
 public:
  // The icon size this layer reports: large enough for the window switchers of current desktops.
  static constexpr int ICON_SIZE = 48;

  explicit PixbufIconPlatform(const ResourceTable& resources) : resources_(resources) {}

  int icon_metric(IconAxis axis) const override;
  Result<IconBitmaps> load_icon(std::uint16_t group, std::uint32_t width, std::uint32_t height) const override;

 private:
  const ResourceTable& resources_;
};

// The image of the group whose size is nearest to the asked one (the larger on a tie).
const IconGroupImage* pick_icon_image(const IconGroupResource& group, std::uint32_t width, std::uint32_t height);
