#include "shell/shell.hpp"

namespace shell {

// ELF executables carry no icon resources, so there is none to read: the window's icon comes
// from the configuration's default_window_icon (pixels built into the program), else from the
// icon theme under the identifier (see set_default_icon in app.cpp).
std::optional<RgbaImage> executable_icon(int) { return std::nullopt; }

}  // namespace shell
