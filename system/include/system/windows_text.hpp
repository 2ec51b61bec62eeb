#pragma once
// Windows only: UTF-8 and UTF-16 for the Win32 calls, and the system's codes as people read them.
// Every part of the Windows program converts and formats through these, so all of it does so one
// way.
#include <cstdint>
#include <string>
#include <string_view>

namespace sys::windows {

// Unpaired surrogates become U+FFFD, so any path or system text converts.
std::string utf8_from_wide(std::wstring_view text);
// Invalid UTF-8 becomes U+FFFD.
std::wstring wide_from_utf8(std::string_view text);

// "0x80070005": an HRESULT or an NTSTATUS, in hexadecimal as Windows' documentation writes them.
std::string hex_code(std::uint32_t code);

}  // namespace sys::windows
