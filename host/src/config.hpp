#pragma once
// The built-in configuration record and the main window's settings.
#include <string_view>

#include "shell/config.hpp"

namespace rovarov {

inline constexpr std::string_view main_window_label = "main";

// Built once at start-up from compiled-in constants: AppConfig with its package identity,
// the built-in assets and the default window icon.
shell::AppConfig build_app_config();

// The settings the start-up hook creates the main window with.
shell::WindowSpec main_window_settings();

}  // namespace rovarov
