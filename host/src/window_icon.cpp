#include "window_icon.hpp"

#include <cstdint>

extern const char window_icon_pixels[];  // png_pixels' output (tools/png_pixels.c)
extern const std::size_t window_icon_pixels_size;

namespace rovarov {

std::optional<shell::RgbaImage> built_in_window_icon() {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(window_icon_pixels);
    auto number = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{bytes[at + i]} << (8 * i);
        return static_cast<int>(value);
    };
    if (window_icon_pixels_size < 8) return std::nullopt;
    shell::RgbaImage icon{number(0), number(4), {}};
    if (window_icon_pixels_size - 8 != static_cast<std::size_t>(icon.width) * icon.height * 4) return std::nullopt;
    icon.pixels.assign(bytes + 8, bytes + window_icon_pixels_size);
    return icon;
}

}  // namespace rovarov
