#include <windows.h>

#include <vector>

#include "system/paths.hpp"
#include "system/utf8.hpp"
#include "system/windows_text.hpp"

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

namespace {

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The folder part of a full path: the last name and the separators before it go, except the
// separator of a root ("C:\\").
std::wstring_view folder_of(std::wstring_view path) {
    std::size_t end = path.size();
    while (end > 0 && !is_separator(path[end - 1])) --end;
    if (end == 0) return {};
    std::size_t folder = end - 1;
    while (folder > 0 && is_separator(path[folder - 1])) --folder;
    const bool root = folder == 0 || (folder == 2 && path[1] == L':');
    return path.substr(0, root ? folder + 1 : folder);
}

}  // namespace

Path Path::operator/(const Path& name) const {
    const bool bare_drive = native_.size() == 2 && native_[1] == L':';
    if (native_.empty() || is_separator(native_.back()) || bare_drive) return Path(native_ + name.native_);
    return Path(native_ + L'\\' + name.native_);
}

Path Path::operator/(std::string_view name) const { return *this / Path(windows::wide_from_utf8(name)); }

Path executable_file_name(std::string_view stem) { return Path(windows::wide_from_utf8(stem) + L".exe"); }

std::string path_text(const Path& path) { return windows::utf8_from_wide(path.native()); }

std::expected<Path, OsError> executable_dir() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), size);
        if (length == 0) return std::unexpected(last_os_error());
        // A full buffer means the name was cut off.
        if (length < size) return Path(std::wstring(folder_of(std::wstring_view(buffer.data(), length))));
        if (buffer.size() >= 32768) return std::unexpected(os_error(ERROR_INSUFFICIENT_BUFFER));
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace sys
