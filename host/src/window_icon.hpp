#pragma once
#include <optional>

#include "shell/config.hpp"

namespace rovarov {

// The window's icon as pixels built into the executable, where the platform's executables carry
// no icon of their own (Linux): the window then needs no icon-theme lookup, which costs a start
// some 25 ms and 1.2 MiB, and a build that is not installed has its icon too.
std::optional<shell::RgbaImage> built_in_window_icon();

}  // namespace rovarov
