#include <windows.h>

#include <vector>

#include "system/paths.hpp"
#include "system/utf8.hpp"
#include "text.hpp"

namespace sys {
namespace windows {

std::string utf8_from_wide(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    auto put = [&out](char32_t c) { append_utf8(out, c); };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t unit = static_cast<char16_t>(text[i]);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size()) {
            const char32_t next = static_cast<char16_t>(text[i + 1]);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                put(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                ++i;
                continue;
            }
        }
        put(unit >= 0xD800 && unit <= 0xDFFF ? U'\uFFFD' : unit);
    }
    return out;
}

std::wstring wide_from_utf8(std::string_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), length);
    return out;
}

}  // namespace windows

std::filesystem::path executable_file_name(std::string_view stem) {
    return std::filesystem::path(windows::wide_from_utf8(stem) + L".exe");
}

std::string path_text(const std::filesystem::path& path) { return windows::utf8_from_wide(path.native()); }

std::expected<std::filesystem::path, OsError> executable_dir() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), size);
        if (length == 0) return std::unexpected(last_os_error());
        // A full buffer means the name was cut off.
        if (length < size) return std::filesystem::path(std::wstring_view(buffer.data(), length)).parent_path();
        if (buffer.size() >= 32768) return std::unexpected(os_error(ERROR_INSUFFICIENT_BUFFER));
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace sys
