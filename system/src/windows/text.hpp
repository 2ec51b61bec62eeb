#pragma once
// UTF-8 and UTF-16 conversions for the Windows half of the seam.
#include <string>
#include <string_view>

namespace sys::windows {

// Unpaired surrogates become U+FFFD, so any path or system text converts.
std::string utf8_from_wide(std::wstring_view text);
// Invalid UTF-8 becomes U+FFFD.
std::wstring wide_from_utf8(std::string_view text);

}  // namespace sys::windows
