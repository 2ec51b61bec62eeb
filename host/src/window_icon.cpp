#include "window_icon.hpp"

#include <cstdint>

extern const char window_icon_pixels[];  // png_pixels' output (tools/png_pixels.c)
extern const std::size_t window_icon_pixels_size;

namespace rovarov {

std::optional<shell::RgbaImage> built_in_window_icon() {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(window_icon_pixels);
    auto number = [&](std::size_t at) {
        return static_cast<int>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24);
    };
    if (window_icon_pixels_size < 8) return std::nullopt;
    shell::RgbaImage icon{number(0), number(4), {}};
    if (window_icon_pixels_size - 8 != static_cast<std::size_t>(icon.width) * icon.height * 4) return std::nullopt;
    icon.pixels.assign(bytes + 8, bytes + window_icon_pixels_size);
    return icon;
}

}  // namespace rovarov
