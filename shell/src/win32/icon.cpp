// Icons: the executable's own icon group read back as RGBA pixels, and window icons from pixels.
#include "icon.hpp"

#include <algorithm>

#include "shell/shell.hpp"

namespace shell {
namespace {

using win32::BitmapPtr;
using win32::DcPtr;
using win32::IconPtr;

// 32 bits per pixel, rows top to bottom, into a zeroed buffer; false when rows are missing.
bool read_bitmap(HBITMAP bitmap, int width, int height, std::vector<std::uint8_t>& pixels) {
    pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    DcPtr dc(::CreateCompatibleDC(nullptr));
    if (!dc) return false;
    const int rows = ::GetDIBits(dc.get(), bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS);
    return rows >= height;
}

}  // namespace

std::optional<RgbaImage> executable_icon(int resource_id) {
    int width = ::GetSystemMetrics(SM_CXICON);
    int height = ::GetSystemMetrics(SM_CYICON);
    if (width < 1) width = 32;
    if (height < 1) height = 32;

    HMODULE module = ::GetModuleHandleW(nullptr);
    if (!module) return std::nullopt;
    // Windows picks the entry of the group that fits the size best.
    IconPtr icon(static_cast<HICON>(
        ::LoadImageW(module, MAKEINTRESOURCEW(resource_id), IMAGE_ICON, width, height, LR_DEFAULTCOLOR)));
    if (!icon) return std::nullopt;
    ICONINFO info{};
    if (!::GetIconInfo(icon.get(), &info)) return std::nullopt;
    BitmapPtr color(info.hbmColor), mask(info.hbmMask);
    if (!color) return std::nullopt;  // monochrome

    RgbaImage image{width, height, {}};
    if (!read_bitmap(color.get(), width, height, image.pixels)) return std::nullopt;
    const std::size_t count = image.pixels.size() / 4;
    bool any_alpha = false;
    for (std::size_t i = 0; i < count && !any_alpha; ++i) any_alpha = image.pixels[i * 4 + 3] != 0;
    if (!any_alpha) {
        // An icon without an alpha channel: its mask tells which pixels show.
        std::vector<std::uint8_t> bits;
        if (!mask || !read_bitmap(mask.get(), width, height, bits)) return std::nullopt;
        for (std::size_t i = 0; i < count; ++i) image.pixels[i * 4 + 3] = bits[i * 4] == 0 ? 255 : 0;
    }
    for (std::size_t i = 0; i < count; ++i) std::swap(image.pixels[i * 4], image.pixels[i * 4 + 2]);
    return image;
}

}  // namespace shell

namespace shell::win32 {

// A 32-bit colour bitmap carries the alpha; the mask is unused.
IconPtr icon_from(const RgbaImage& image) {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4)
        return IconPtr();
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = image.width;
    header.bV5Height = -image.height;
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = ::GetDC(nullptr);
    BitmapPtr color(
        ::CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0));
    ::ReleaseDC(nullptr, screen);
    if (!color || !bits) return IconPtr();
    auto* out = static_cast<std::uint8_t*>(bits);
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        out[i] = image.pixels[i + 2];
        out[i + 1] = image.pixels[i + 1];
        out[i + 2] = image.pixels[i];
        out[i + 3] = image.pixels[i + 3];
    }
    BitmapPtr mask(::CreateBitmap(image.width, image.height, 1, 1, nullptr));
    if (!mask) return IconPtr();
    ICONINFO info{TRUE, 0, 0, mask.get(), color.get()};
    return IconPtr(::CreateIconIndirect(&info));
}

}  // namespace shell::win32
