#pragma once
// Text for the Win32 calls: UTF-8 to UTF-16 and back, and HRESULTs as people read them. The
// conversions are the system seam's own, so the whole Windows program converts one way
// (unpaired surrogates and invalid UTF-8 become U+FFFD).
#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "../../../system/src/windows/text.hpp"

namespace shell::win32 {

inline std::wstring widen(std::string_view text) { return sys::windows::wide_from_utf8(text); }

inline std::string narrow(std::wstring_view text) { return sys::windows::utf8_from_wide(text); }

// "0x80070005"
inline std::string hresult_text(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

}  // namespace shell::win32
