#include "window_icon.hpp"

namespace rovarov {

// Windows takes the window's icon from the executable's icon group instead.
std::optional<shell::RgbaImage> built_in_window_icon() { return std::nullopt; }

}  // namespace rovarov
