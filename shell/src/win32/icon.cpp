// The default window icon: the executable's own icon group read back as RGBA pixels.
#include <windows.h>

#include <algorithm>
#include <memory>

#include "shell/shell.hpp"

namespace shell {
namespace {

struct IconDeleter {
    void operator()(HICON icon) const { ::DestroyIcon(icon); }
};
struct BitmapDeleter {
    void operator()(HBITMAP bitmap) const { ::DeleteObject(bitmap); }
};
struct DcDeleter {
    void operator()(HDC dc) const { ::DeleteDC(dc); }
};
using IconPtr = std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter>;
using BitmapPtr = std::unique_ptr<std::remove_pointer_t<HBITMAP>, BitmapDeleter>;
using DcPtr = std::unique_ptr<std::remove_pointer_t<HDC>, DcDeleter>;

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
