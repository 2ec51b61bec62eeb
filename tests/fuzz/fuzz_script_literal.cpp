// libFuzzer target: rovarov::js_string_literal on any bytes.
// Checks that the literal is enclosed in double quotes, holds no raw control character, line
// separator or unescaped quote, uses only the escapes the writer is meant to use, is valid UTF-8,
// and reads back to the input (valid UTF-8 input) or writes itself again (any input).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "script_literal.hpp"
#include "system/utf8.hpp"

namespace {

[[noreturn]] void fail(const char* what, std::string_view literal) {
    std::fprintf(stderr, "fuzz_script_literal: %s\nliteral (%zu bytes): ", what, literal.size());
    for (const unsigned char c : literal) std::fprintf(stderr, c >= 0x20 && c < 0x7F ? "%c" : "\\x%02x", c);
    std::fprintf(stderr, "\n");
    std::abort();
}

// The scalar value at s (advancing past it), or nothing when no valid UTF-8 sequence starts there.
std::optional<char32_t> next_scalar(std::string_view& s) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = b(0);
    std::size_t length;
    char32_t value;
    if (lead < 0x80)
        length = 1, value = lead;
    else if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, value = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, value = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, value = lead & 0x07;
    else
        return std::nullopt;
    if (s.size() < length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if ((b(i) & 0xC0) != 0x80) return std::nullopt;
        value = value << 6 | (b(i) & 0x3F);
    }
    if ((length == 3 && value < 0x800) || (length == 4 && value < 0x10000) || value > 0x10FFFF ||
        (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    s.remove_prefix(length);
    return value;
}

bool is_valid_utf8(std::string_view s) {
    while (!s.empty())
        if (!next_scalar(s)) return false;
    return true;
}

void append_utf8(std::string& s, char32_t c) { sys::append_utf8(s, c); }

// What a JavaScript engine makes of the literal, for the escapes the writer uses; fails on any other.
std::string read_back(std::string_view literal) {
    if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') fail("not enclosed in quotes", literal);
    std::string_view body = literal.substr(1, literal.size() - 2);
    std::string text;
    while (!body.empty()) {
        const auto c = next_scalar(body);
        if (!c) fail("not valid UTF-8", literal);
        if (*c < 0x20 || *c == 0x7F || (*c >= 0x80 && *c <= 0x9F)) fail("raw control character", literal);
        if (*c == 0x2028 || *c == 0x2029 || *c == 0xFEFF || *c == 0xA0) fail("raw separator or invisible", literal);
        if (*c == '"') fail("unescaped double quote", literal);
        if (*c != '\\') {
            append_utf8(text, *c);
            continue;
        }
        if (body.empty()) fail("backslash escapes the closing quote", literal);
        const char kind = body.front();
        body.remove_prefix(1);
        switch (kind) {
            case '\\': text += '\\'; break;
            case '"': text += '"'; break;
            case 't': text += '\t'; break;
            case 'n': text += '\n'; break;
            case 'r': text += '\r'; break;
            case '0':
                if (!body.empty() && body.front() >= '0' && body.front() <= '9') fail("\\0 before a digit", literal);
                text += '\0';
                break;
            case 'u': {
                if (!body.starts_with('{')) fail("\\u without {", literal);
                const std::size_t close = body.find('}');
                if (close == std::string_view::npos || close < 2 || close > 7) fail("bad \\u{} length", literal);
                const std::string_view hex = body.substr(1, close - 1);
                if (hex.size() > 1 && hex.front() == '0') fail("leading zero in \\u{}", literal);
                char32_t value = 0;
                for (const char h : hex) {
                    if (h >= '0' && h <= '9')
                        value = value << 4 | static_cast<char32_t>(h - '0');
                    else if (h >= 'a' && h <= 'f')
                        value = value << 4 | static_cast<char32_t>(h - 'a' + 10);
                    else
                        fail("not lower-case hex in \\u{}", literal);
                }
                if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) fail("\\u{} is no scalar value", literal);
                body.remove_prefix(close + 1);
                if (value >= 0x20 && value < 0x7F) fail("printable ASCII escaped", literal);
                if (value == '\t' || value == '\n' || value == '\r') fail("\\u{} instead of a short escape", literal);
                if (value == 0 && !(!body.empty() && body.front() >= '0' && body.front() <= '9'))
                    fail("\\u{0} not before a digit", literal);
                append_utf8(text, value);
                break;
            }
            default: fail("unexpected escape", literal);
        }
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string literal = rovarov::js_string_literal(input);
    const std::string text = read_back(literal);
    if (is_valid_utf8(input) && text != input) fail("does not read back to the input", literal);
    // Invalid bytes became U+FFFD: the text read back is valid and is written the same way again.
    if (rovarov::js_string_literal(text) != literal) fail("writing the text read back differs", literal);
    return 0;
}
