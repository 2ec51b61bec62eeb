#pragma once
// Decoding UTF-8 strictly: no overlong forms, no surrogates, nothing above U+10FFFF.
#include <cstddef>
#include <string>
#include <string_view>

namespace sys {

struct Utf8Scalar {
    std::size_t length = 0;  // 0: the bytes start no valid sequence
    char32_t value = 0;
};

// The scalar value encoded at the start of the bytes.
Utf8Scalar decode_utf8(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// Appends the UTF-8 bytes of a scalar value.
void append_utf8(std::string& out, char32_t scalar);

}  // namespace sys
