// The window "main".
#include "main_window.hpp"

#include "asset_table.hpp"
#include "desktop_addon.hpp"
#include "main_window_desktop.hpp"
#include "navigation_policy.hpp"
#include "permission_grants.hpp"

Result<> setup_main_window(AppHandle app) {
  std::string title = app.package_info().name;
  prepare_main_web_context(app);
  // GTK knows no restored size of a maximized window: the default size is the one it returns to.
  auto window = WindowBuilder(app, std::string(MAIN_WINDOW_LABEL), std::string(START_PAGE))
                    .title(std::move(title))
                    .inner_size(MAIN_WINDOW_SIZE)
                    .min_inner_size(MAIN_WINDOW_MIN_SIZE)
                    .maximized(true)
                    .background_color(MAIN_WINDOW_BACKGROUND)
                    .initialization_script(std::string(DESKTOP_ADDON_SCRIPT))
                    .on_navigation([app](const NavigationRequest& navigation) { return navigation_policy(navigation, app.url_opener()); })
                    .build();
  if (!window) return window.error();
  attach_main_window_desktop(*window.value());
  return {};
}
