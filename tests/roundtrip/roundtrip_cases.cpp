// Writes random texts and the script literal of each, one per line, for check_roundtrip.mjs:
//     <UTF-8 of the text in hex> <space> <literal>
// Usage: script_literal_roundtrip_cases <out-file> [count] [seed]
// The literal never holds a raw line break (LF, CR, U+2028, U+2029 are escaped), so one line each.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "script_literal.hpp"
#include "system/utf8.hpp"

namespace {

void append_utf8(std::string& s, char32_t c) { sys::append_utf8(s, c); }

// std::mt19937 is the same everywhere; the distributions of <random> are not, so draw by hand.
class Random {
public:
    explicit Random(std::uint32_t seed) : engine_(seed) {}
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(engine_() % n); }
    char32_t between(char32_t first, char32_t last) { return first + below(last - first + 1); }

private:
    std::mt19937 engine_;
};

char32_t scalar_outside_surrogates(Random& random, char32_t first, char32_t last) {
    for (;;) {
        const char32_t c = random.between(first, last);
        if (c < 0xD800 || c > 0xDFFF) return c;
    }
}

// One piece of text: a character or a short sequence picked to stress one rule.
void append_piece(std::string& s, Random& random) {
    static const char32_t specials[] = {'"',      '\\',   '\'',   0,      '\t',   '\n',   '\r',   0x0B,
                                        0x0C,     0x1B,   0x7F,   0x85,   0xA0,   0xAD,   0x2028, 0x2029,
                                        0x200D,   0x200B, 0x202E, 0xFEFF, 0xFFFD, 0xFFFE, 0xFFFF, 0x3000,
                                        0x10FFFF, '`',    '$',    '{',    '}',    '/',    '<'};
    switch (random.below(12)) {
        case 0:
        case 1: append_utf8(s, random.between(0x20, 0x7E)); break;
        case 2: append_utf8(s, specials[random.below(std::size(specials))]); break;
        case 3:  // NUL before a digit, or NUL before NUL before a digit
            s += '\0';
            if (random.below(3) == 0) s += '\0';
            s += static_cast<char>('0' + random.below(10));
            break;
        case 4: {  // text that looks like an escape sequence
            static const char* const lookalikes[] = {"\\u{41}", "\\x41", "\\0",  "\\01", "\\n",       "\\\"",
                                                     "\\u0041", "\\",    "\\\\", "${x}", "</script>", "\"+\""};
            s += lookalikes[random.below(std::size(lookalikes))];
            break;
        }
        case 5: {  // combining marks, alone or after a letter
            static const char32_t blocks[][2] = {{0x300, 0x36F},    {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
                                                 {0x20D0, 0x20FF},  {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
                                                 {0xE0100, 0xE01EF}};
            if (random.below(2) == 0) append_utf8(s, random.between('a', 'z'));
            const auto& block = blocks[random.below(std::size(blocks))];
            append_utf8(s, random.between(block[0], block[1]));
            break;
        }
        case 6: append_utf8(s, random.between(0xC0, 0x17F)); break;       // Latin-1 and Extended-A
        case 7: append_utf8(s, random.between(0x1F300, 0x1FAFF)); break;  // emoji
        case 8: append_utf8(s, random.between(0, 0x9F)); break;           // controls among ASCII
        case 9: append_utf8(s, scalar_outside_surrogates(random, 0x80, 0xFFFF)); break;
        case 10: append_utf8(s, random.between(0x10000, 0x10FFFF)); break;  // planes 1 to 16
        default: append_utf8(s, random.between(0xE000, 0xF8FF)); break;     // private use
    }
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::cerr << "usage: " << argv[0] << " <out-file> [count] [seed]\n";
        return 2;
    }
    const unsigned long count = argc > 2 ? std::stoul(argv[2]) : 5000;
    const auto seed = static_cast<std::uint32_t>(argc > 3 ? std::stoul(argv[3]) : 20240611);

    std::vector<std::string> texts = {"", std::string(1, '\0'), std::string("\0\0", 2)};
    for (char digit = '0'; digit <= '9'; ++digit) texts.push_back(std::string(1, '\0') + digit);
    Random random(seed);
    while (texts.size() < count) {
        std::string text;
        for (std::uint32_t pieces = random.below(25); pieces > 0; --pieces) append_piece(text, random);
        texts.push_back(std::move(text));
    }

    std::ofstream out(argv[1], std::ios::binary);
    for (const auto& text : texts) out << hex(text) << ' ' << rovarov::js_string_literal(text) << '\n';
    out.close();
    if (!out) {
        std::cerr << "cannot write " << argv[1] << '\n';
        return 1;
    }
    return 0;
}
