#pragma once
#include <filesystem>
#include <string_view>

#include "shell/shell.hpp"

namespace shell::gtk {

Result<std::filesystem::path> executable_dir();
// $XDG_DATA_HOME (default ~/.local/share) joined with the identifier.
Result<std::filesystem::path> user_data_dir(std::string_view identifier);

}  // namespace shell::gtk
