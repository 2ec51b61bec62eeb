#pragma once
#include <webkit2/webkit2.h>

#include <filesystem>
#include <string_view>

#include "backend.hpp"
#include "shell/shell.hpp"

namespace shell::gtk {

Result<std::filesystem::path> executable_dir();
// $XDG_DATA_HOME (default ~/.local/share) joined with the identifier.
Result<std::filesystem::path> user_data_dir(std::string_view identifier);
// The web context, with the engine's data below the user's data and cache folders, or in
// memory where they cannot be used (said on standard error).
WebKitWebContext* make_web_context(std::string_view identifier);

}  // namespace shell::gtk
