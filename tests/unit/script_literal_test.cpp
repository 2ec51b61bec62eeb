#include "script_literal.hpp"
#include "system/utf8.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace rovarov {
namespace {

using namespace std::string_view_literals;

struct Case {
    const char* name;
    std::string_view text;
    std::string_view literal;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// clang-format off
const Case cases[] = {
    {"empty", "", R"("")"},
    {"plain", "Hallo wereld", R"("Hallo wereld")"},
    {"all_plain_ascii_punctuation", " !#$%&'()*+,-./:;<=>?@[]^_`{|}~", R"(" !#$%&'()*+,-./:;<=>?@[]^_`{|}~")"},
    {"double_quotes", R"(zeg "hoi")", R"("zeg \"hoi\"")"},
    {"backslashes", R"(C:\tv\\x)", R"("C:\\tv\\\\x")"},
    {"apostrophe", "het is Jan's tv", R"("het is Jan's tv")"},
    {"crlf_tab", "a\r\nb\tc", R"("a\r\nb\tc")"},
    {"nul", "a\0b"sv, R"("a\0b")"},
    {"nul_at_end", "a\0"sv, R"("a\0")"},
    {"nul_before_digit", "\0" "1"sv, R"("\u{0}1")"},
    {"nul_before_zero", "\0" "0"sv, R"("\u{0}0")"},
    {"nul_before_nine", "\0" "9"sv, R"("\u{0}9")"},
    {"nul_before_nul_before_digit", "\0\0" "7"sv, R"("\0\u{0}7")"},
    {"nul_before_letter", "\0x"sv, R"("\0x")"},
    {"other_c0_controls", "\x01\x08\x0b\x0c\x1b\x1f", R"("\u{1}\u{8}\u{b}\u{c}\u{1b}\u{1f}")"},
    {"del", "\x7f", R"("\u{7f}")"},
    {"c1_next_line", "\u0085", R"("\u{85}")"},
    {"no_break_space", "1\u00A0km", R"("1\u{a0}km")"},
    {"soft_hyphen_cf", "tele\u00ADvisie", R"("tele\u{ad}visie")"},
    {"line_separator", "a\u2028b", R"("a\u{2028}b")"},
    {"paragraph_separator", "a\u2029b", R"("a\u{2029}b")"},
    {"ideographic_space_zs", "\u3000", R"("\u{3000}")"},
    {"byte_order_mark_cf", "\uFEFFtekst", R"("\u{feff}tekst")"},
    {"zero_width_joiner_cf", "\u200D", R"("\u{200d}")"},
    {"combining_acute_alone", "\u0301", R"("\u{301}")"},
    {"combining_acute_after_e", "e\u0301", R"("e\u{301}")"},
    {"dutch_letters", "é ë ï ó ü ĳ Ĳ", R"("é ë ï ó ü ĳ Ĳ")"},
    {"euro_sign", "€ 9,95", R"("€ 9,95")"},
    {"emoji_television", "\U0001F4FA", "\"\U0001F4FA\""},
    {"emoji_with_variation_selector", "\u2764\uFE0F", "\"\u2764\\u{fe0f}\""},
    {"cjk_from_range_entry", "\u4E2D\U000323AF", "\"\u4E2D\U000323AF\""},
    {"hangul_from_range_entry", "\uAC00\uD7A3", "\"\uAC00\uD7A3\""},
    {"after_last_cjk_extension_h_unassigned", "\U000323B0", R"("\u{323b0}")"},
    {"private_use", "\uE000", R"("\u{e000}")"},
    {"plane_16_private_use", "\U0010FFFD", R"("\u{10fffd}")"},
    {"unassigned", "\u0378", R"("\u{378}")"},
    {"noncharacter", "\uFFFF", R"("\u{ffff}")"},
    {"last_code_point", "\U0010FFFF", R"("\u{10ffff}")"},
    {"replacement_character_itself", "\uFFFD", "\"\uFFFD\""},
    {"invalid_byte", "a\xFF" "b", "\"a\uFFFDb\""},
    {"lone_continuation_byte", "\x80", "\"\uFFFD\""},
    {"truncated_sequence", "\xE2\x82" "a", "\"\uFFFD\uFFFDa\""},
    {"truncated_at_end", "\xF0\x9F\x93", "\"\uFFFD\uFFFD\uFFFD\""},
    {"overlong_slash", "\xC0\xAF", "\"\uFFFD\uFFFD\""},
    {"encoded_surrogate", "\xED\xA0\x80", "\"\uFFFD\uFFFD\uFFFD\""},
    {"above_last_code_point", "\xF4\x90\x80\x80", "\"\uFFFD\uFFFD\uFFFD\uFFFD\""},
};
// clang-format on

class ScriptLiteral : public testing::TestWithParam<Case> {};

TEST_P(ScriptLiteral, WritesTheExpectedLiteral) { EXPECT_EQ(js_string_literal(GetParam().text), GetParam().literal); }

INSTANTIATE_TEST_SUITE_P(Cases, ScriptLiteral, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

std::string utf8(char32_t c) {
    std::string s;
    sys::append_utf8(s, c);
    return s;
}

std::string code_point_escape(char32_t c) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(c));
    return buffer;
}

// Every scalar value alone is written either as itself or as its \u{hex} escape.
TEST(ScriptLiteralEveryScalar, IsItselfOrItsEscape) {
    int escaped = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        if (c == 0 || c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '\\') continue;  // short escapes
        const std::string literal = js_string_literal(utf8(c));
        if (literal == '"' + code_point_escape(c) + '"') {
            ++escaped;
        } else {
            ASSERT_EQ(literal, '"' + utf8(c) + '"') << "U+" << std::hex << static_cast<unsigned>(c);
        }
    }
    // Unassigned and private-use code points are most of the code space; letters are many too.
    EXPECT_GT(escaped, 800'000);
    EXPECT_LT(escaped, 1'100'000 - 100'000);
}

TEST(ScriptLiteralEveryScalar, WritesPrintableAsciiAsItself) {
    for (char c = ' '; c <= '~'; ++c) {
        if (c == '"' || c == '\\') continue;
        EXPECT_EQ(js_string_literal(std::string(1, c)), (std::string{'"', c, '"'}));
    }
}

}  // namespace
}  // namespace rovarov
