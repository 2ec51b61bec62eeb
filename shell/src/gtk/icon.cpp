#include "shell/shell.hpp"

namespace shell {

// ELF executables carry no icon resources; the desktop's icon theme provides the icon.
std::optional<RgbaImage> executable_icon(int) { return std::nullopt; }

}  // namespace shell
