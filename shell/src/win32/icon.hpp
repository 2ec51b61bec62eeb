#pragma once
// Window icons from pixels.
#include "handles.hpp"
#include "shell/config.hpp"

namespace shell::win32 {

// An icon from RGBA pixels; none for an empty or inconsistent image.
IconPtr icon_from(const RgbaImage& image);

}  // namespace shell::win32
