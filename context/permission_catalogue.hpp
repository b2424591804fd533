// The permission catalogue as data: every command of the nine core facilities and of the system
// opener, and whether the facility's default set (which the window "main" receives) allows it.
// Each command has an allow and a deny permission; the opener adds one URL-scope permission.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

// in_default_set decides whether the facility's default set allows the command.
struct CatalogueCommand {
  std::string_view name;
  bool in_default_set;
};

// commands views one of the constexpr arrays below, whose static storage keeps the span valid.
struct CatalogueFacility {
  std::string_view name;
  std::span<const CatalogueCommand> commands;
};

namespace catalogue {

// Readable names for in_default_set in the tables below.
inline constexpr bool GRANTED = true;
inline constexpr bool NOT_GRANTED = false;

// 16 commands with 8 granted: the readers and listener registration are granted, while hiding,
// showing, exiting, the data-store commands and the setters are not.
inline constexpr CatalogueCommand APP[] = {
    {"name", GRANTED},
    {"version", GRANTED},
    {"identifier", GRANTED},
    {"bundle_type", GRANTED},
    {"framework_version", GRANTED},
    {"supports_multiple_windows", GRANTED},
    {"register_listener", GRANTED},
    {"remove_listener", GRANTED},
    {"hide", NOT_GRANTED},
    {"show", NOT_GRANTED},
    {"exit", NOT_GRANTED},
    {"default_window_icon", NOT_GRANTED},
    {"data_store_identifiers", NOT_GRANTED},
    {"remove_data_store", NOT_GRANTED},
    {"set_theme", NOT_GRANTED},
    {"set_dock_visibility", NOT_GRANTED},
};

// All 4 commands are granted.
inline constexpr CatalogueCommand EVENT[] = {
    {"listen", GRANTED},
    {"unlisten", GRANTED},
    {"emit", GRANTED},
    {"emit_to", GRANTED},
};

// All 5 commands are granted.
inline constexpr CatalogueCommand IMAGE[] = {
    {"new", GRANTED},
    {"from_bytes", GRANTED},
    {"from_path", GRANTED},
    {"rgba", GRANTED},
    {"size", GRANTED},
};

// All 22 commands are granted, including popup and the three set_as_*_menu commands.
inline constexpr CatalogueCommand MENU[] = {
    {"new", GRANTED},
    {"create_default", GRANTED},
    {"append", GRANTED},
    {"prepend", GRANTED},
    {"insert", GRANTED},
    {"remove", GRANTED},
    {"remove_at", GRANTED},
    {"get", GRANTED},
    {"items", GRANTED},
    {"popup", GRANTED},
    {"text", GRANTED},
    {"set_text", GRANTED},
    {"is_enabled", GRANTED},
    {"set_enabled", GRANTED},
    {"is_checked", GRANTED},
    {"set_checked", GRANTED},
    {"set_visible", GRANTED},
    {"set_accelerator", GRANTED},
    {"set_icon", GRANTED},
    {"set_as_app_menu", GRANTED},
    {"set_as_window_menu", GRANTED},
    {"set_as_help_menu", GRANTED},
};

// Three commands with two granted. The opener is the tenth facility and stands outside the nine of
// the core bundle.
inline constexpr CatalogueCommand OPENER[] = {
    {"open_url", GRANTED},  // within the opener's URL scope
    {"reveal_item_in_dir", GRANTED},
    {"open_path", NOT_GRANTED},
};

// All 8 commands are granted.
inline constexpr CatalogueCommand PATH[] = {
    {"resolve_directory", GRANTED},
    {"resolve", GRANTED},
    {"normalize", GRANTED},
    {"join", GRANTED},
    {"dirname", GRANTED},
    {"extname", GRANTED},
    {"basename", GRANTED},
    {"is_absolute", GRANTED},
};

// A single command, granted.
inline constexpr CatalogueCommand RESOURCES[] = {
    {"close", GRANTED},
};

// Granted with the core defaults, though the shell has no tray: such calls find no handler.
inline constexpr CatalogueCommand TRAY[] = {
    {"new", GRANTED},
    {"get_by_id", GRANTED},
    {"remove_by_id", GRANTED},
    {"rect", GRANTED},
    {"set_icon", GRANTED},
    {"set_icon_monochrome", GRANTED},
    {"set_icon_folder", GRANTED},
    {"set_menu", GRANTED},
    {"set_menu_on_primary_click", GRANTED},
    {"set_title", GRANTED},
    {"set_tooltip", GRANTED},
    {"set_visible", GRANTED},
};

// 18 commands with 4 granted: list, position and size for reading, plus internal_toggle_devtools.
// Creating, closing, moving and every setter are withheld.
inline constexpr CatalogueCommand WEBVIEW[] = {
    {"list", GRANTED},
    {"position", GRANTED},
    {"size", GRANTED},
    {"internal_toggle_devtools", GRANTED},
    {"create", NOT_GRANTED},
    {"create_window", NOT_GRANTED},
    {"close", NOT_GRANTED},
    {"show", NOT_GRANTED},
    {"hide", NOT_GRANTED},
    {"set_position", NOT_GRANTED},
    {"set_size", NOT_GRANTED},
    {"set_focus", NOT_GRANTED},
    {"set_zoom", NOT_GRANTED},
    {"print", NOT_GRANTED},
    {"reparent", NOT_GRANTED},
    {"set_background_color", NOT_GRANTED},
    {"set_auto_resize", NOT_GRANTED},
    {"clear_browsing_data", NOT_GRANTED},
};

// 79 commands with 28 granted: the 27 readers plus internal_toggle_maximize. The public
// toggle_maximize is among the 51 commands withheld.
inline constexpr CatalogueCommand WINDOW[] = {
    // reading position, sizes, state, title, theme, scale factor, monitors, cursor and windows
    {"list", GRANTED},
    {"inner_position", GRANTED},
    {"outer_position", GRANTED},
    {"inner_size", GRANTED},
    {"outer_size", GRANTED},
    {"scale_factor", GRANTED},
    {"cursor_position", GRANTED},
    {"title", GRANTED},
    {"theme", GRANTED},
    {"current_monitor", GRANTED},
    {"primary_monitor", GRANTED},
    {"monitor_from_point", GRANTED},
    {"available_monitors", GRANTED},
    {"is_fullscreen", GRANTED},
    {"is_minimized", GRANTED},
    {"is_maximized", GRANTED},
    {"is_focused", GRANTED},
    {"is_focusable", GRANTED},
    {"is_decorated", GRANTED},
    {"is_resizable", GRANTED},
    {"is_maximizable", GRANTED},
    {"is_minimizable", GRANTED},
    {"is_closable", GRANTED},
    {"is_visible", GRANTED},
    {"is_enabled", GRANTED},
    {"is_always_on_top", GRANTED},
    {"is_always_on_bottom", GRANTED},
    {"internal_toggle_maximize", GRANTED},
    // creating, closing, showing, moving, resizing, focusing, dragging and every setter
    {"create", NOT_GRANTED},
    {"close", NOT_GRANTED},
    {"destroy", NOT_GRANTED},
    {"show", NOT_GRANTED},
    {"hide", NOT_GRANTED},
    {"center", NOT_GRANTED},
    {"minimize", NOT_GRANTED},
    {"unminimize", NOT_GRANTED},
    {"maximize", NOT_GRANTED},
    {"unmaximize", NOT_GRANTED},
    {"toggle_maximize", NOT_GRANTED},
    {"set_focus", NOT_GRANTED},
    {"start_dragging", NOT_GRANTED},
    {"start_resize_dragging", NOT_GRANTED},
    {"request_user_attention", NOT_GRANTED},
    {"set_title", NOT_GRANTED},
    {"set_size", NOT_GRANTED},
    {"set_min_size", NOT_GRANTED},
    {"set_max_size", NOT_GRANTED},
    {"set_size_constraints", NOT_GRANTED},
    {"set_position", NOT_GRANTED},
    {"set_fullscreen", NOT_GRANTED},
    {"set_simple_fullscreen", NOT_GRANTED},
    {"set_decorations", NOT_GRANTED},
    {"set_shadow", NOT_GRANTED},
    {"set_effects", NOT_GRANTED},
    {"set_opacity", NOT_GRANTED},
    {"set_resizable", NOT_GRANTED},
    {"set_maximizable", NOT_GRANTED},
    {"set_minimizable", NOT_GRANTED},
    {"set_closable", NOT_GRANTED},
    {"set_always_on_top", NOT_GRANTED},
    {"set_always_on_bottom", NOT_GRANTED},
    {"set_visible_on_all_workspaces", NOT_GRANTED},
    {"set_content_protected", NOT_GRANTED},
    {"set_skip_taskbar", NOT_GRANTED},
    {"set_cursor_grab", NOT_GRANTED},
    {"set_cursor_visible", NOT_GRANTED},
    {"set_cursor_icon", NOT_GRANTED},
    {"set_cursor_position", NOT_GRANTED},
    {"set_ignore_cursor_events", NOT_GRANTED},
    {"set_icon", NOT_GRANTED},
    {"set_progress_bar", NOT_GRANTED},
    {"set_badge_count", NOT_GRANTED},
    {"set_badge_label", NOT_GRANTED},
    {"set_overlay_icon", NOT_GRANTED},
    {"set_title_bar_style", NOT_GRANTED},
    {"set_theme", NOT_GRANTED},
    {"set_background_color", NOT_GRANTED},
    {"set_enabled", NOT_GRANTED},
    {"set_focusable", NOT_GRANTED},
};

// Named separately because the opener is the one facility in FACILITIES that is not part of
// CORE_BUNDLE.
inline constexpr std::string_view OPENER_FACILITY = "opener";
// The bundle of the nine core facilities' default sets.
inline constexpr std::string_view CORE_BUNDLE = "core";

// In ascending name order, as the catalogue keeps them.
inline constexpr std::array<CatalogueFacility, 10> FACILITIES{{
    {"app", APP},
    {"event", EVENT},
    {"image", IMAGE},
    {"menu", MENU},
    {OPENER_FACILITY, OPENER},
    {"path", PATH},
    {"resources", RESOURCES},
    {"tray", TRAY},
    {"webview", WEBVIEW},
    {"window", WINDOW},
}};

// The opener's URL scope (its one scoped permission); "*" matches any run, "/" included.
inline constexpr std::string_view OPENER_URL_SCOPE_PERMISSION = "allow-url-scope";
inline constexpr std::array<std::string_view, 4> OPENER_URL_PATTERNS{"mailto:*", "tel:*", "http://*", "https://*"};

// Adding a bool adds 0 or 1, so with only_granted every NOT_GRANTED command adds nothing. Without
// only_granted every command counts.
constexpr std::size_t command_count(bool only_granted) {
  std::size_t count = 0;
  for (const auto& facility : FACILITIES)
    for (const auto& command : facility.commands) count += !only_granted || command.in_default_set;
  return count;
}

// 16 + 4 + 5 + 22 + 3 + 8 + 1 + 12 + 18 + 79 = 168, in FACILITIES order. Adding or removing a
// command without updating this number stops the build. With an allow and a deny for each command
// and the one URL scope, the permissions come to 337.
static_assert(command_count(false) == 168);
// 8 + 4 + 5 + 22 + 2 + 8 + 1 + 12 + 4 + 28 = 94 granted, so changing any flag without updating
// this number stops the build.
static_assert(command_count(true) == 94);

}  // namespace catalogue
