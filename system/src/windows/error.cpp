#include <windows.h>

#include <cstdio>

#include "system/error.hpp"
#include "system/handle.hpp"
#include "system/windows_text.hpp"

namespace sys {

OsError os_error(int code) {
    Unique<wchar_t*, ::LocalFree> buffer;
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(buffer.out()), 0, nullptr);
    std::wstring_view text(buffer.get(), buffer ? length : 0);
    // System texts end in a line break; the full stop before it is part of the text.
    while (text.ends_with(L'\n') || text.ends_with(L'\r')) text.remove_suffix(1);
    return OsError{code, windows::utf8_from_wide(text)};
}

std::string windows::hex_code(std::uint32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
    return text;
}

OsError last_os_error() { return os_error(static_cast<int>(::GetLastError())); }

}  // namespace sys
