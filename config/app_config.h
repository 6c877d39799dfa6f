// The program's fixed description, read once by the shell at start-up: product, window, content
// security policy and the window's permission list for the shell's own operations. Nothing here
// is read from disk or changed at run time.
#pragma once

#include <array>
#include <string_view>

namespace quorvel::config {

inline constexpr std::string_view product_name = "Quorvel预览";
inline constexpr std::string_view version = "0.7.11";
inline constexpr std::string_view identifier = "com.quorvel.hedge.preview";
inline constexpr std::string_view package_name = "quorvel-desk";
inline constexpr std::string_view package_description = "Quorvel对冲预警 Windows 界面预览";

struct WindowConfig {
  std::string_view label;
  std::string_view url;  // a path served from the embedded assets
  std::string_view title;
  int width;
  int height;
  int min_width;
  int min_height;
  bool decorations;
};

inline constexpr WindowConfig main_window{
    .label = "main",
    .url = "index.html",
    .title = "Quorvel · 盘口机会",
    .width = 1180,
    .height = 760,
    .min_width = 900,
    .min_height = 560,
    .decorations = false,
};

// Sent with every HTML asset.
inline constexpr std::string_view content_security_policy =
    "default-src 'self'; img-src 'self' asset: http://asset.localhost data:; style-src 'self' "
    "'unsafe-inline'; font-src 'self' data:; connect-src ipc: http://ipc.localhost";

// The shell operations the window "main" may call, as "plugin:<module>|<operation>". Anything not
// listed (every notification operation, set_title, create, ...) is refused. The program's own
// commands are not subject to this list.
inline constexpr std::array<std::string_view, 96> granted_operations = {
    // app (8)
    "plugin:app|bundle_type",
    "plugin:app|identifier",
    "plugin:app|name",
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    "plugin:app|shell_version",
    "plugin:app|supports_multiple_windows",
    "plugin:app|version",
    // event (4)
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    // image (5)
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|new",
    "plugin:image|rgba",
    "plugin:image|size",
    // menu (22)
    "plugin:menu|append",
    "plugin:menu|create_default",
    "plugin:menu|get",
    "plugin:menu|insert",
    "plugin:menu|is_checked",
    "plugin:menu|is_enabled",
    "plugin:menu|items",
    "plugin:menu|new",
    "plugin:menu|popup",
    "plugin:menu|prepend",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_checked",
    "plugin:menu|set_enabled",
    "plugin:menu|set_icon",
    "plugin:menu|set_text",
    "plugin:menu|text",
    // path (8)
    "plugin:path|basename",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|is_absolute",
    "plugin:path|join",
    "plugin:path|normalize",
    "plugin:path|resolve",
    "plugin:path|resolve_directory",
    // resources (1)
    "plugin:resources|close",
    // tray (12)
    "plugin:tray|get_by_id",
    "plugin:tray|new",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_icon_with_as_template",
    "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_title",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_visible",
    // webview (4)
    "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    // window (32)
    "plugin:window|activity_name",
    "plugin:window|available_monitors",
    "plugin:window|close",
    "plugin:window|current_monitor",
    "plugin:window|cursor_position",
    "plugin:window|get_all_windows",
    "plugin:window|inner_position",
    "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top",
    "plugin:window|is_closable",
    "plugin:window|is_decorated",
    "plugin:window|is_enabled",
    "plugin:window|is_focused",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable",
    "plugin:window|is_maximized",
    "plugin:window|is_minimizable",
    "plugin:window|is_minimized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|minimize",
    "plugin:window|monitor_from_point",
    "plugin:window|outer_position",
    "plugin:window|outer_size",
    "plugin:window|primary_monitor",
    "plugin:window|scale_factor",
    "plugin:window|scene_identifier",
    "plugin:window|start_dragging",
    "plugin:window|theme",
    "plugin:window|title",
    "plugin:window|toggle_maximize",
};

bool is_granted(std::string_view operation);

}  // namespace quorvel::config
