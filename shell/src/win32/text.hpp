#pragma once
// Text for the Win32 calls, under the shell's short names: the system seam's conversions and
// code format, so the whole Windows program converts one way (unpaired surrogates and invalid
// UTF-8 become U+FFFD).
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "system/windows_text.hpp"

namespace shell::win32 {

inline std::wstring widen(std::string_view text) { return sys::windows::wide_from_utf8(text); }

inline std::string narrow(std::wstring_view text) { return sys::windows::utf8_from_wide(text); }

// "0x80070005"
inline std::string hresult_text(HRESULT hr) { return sys::windows::hex_code(static_cast<std::uint32_t>(hr)); }

}  // namespace shell::win32
