#include "handshake.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace rovarov {
namespace {

using namespace std::string_literals;

// A stream over fixed bytes, handed out in chunks of a given size.
ByteSource bytes_source(std::string bytes, std::size_t chunk = 4096) {
    auto state = std::make_shared<std::pair<std::string, std::size_t>>(std::move(bytes), 0);
    return [state, chunk](std::span<char> buffer, sys::Deadline) -> std::expected<std::size_t, sys::ReadError> {
        auto& [data, offset] = *state;
        const std::size_t n = std::min({chunk, buffer.size(), data.size() - offset});
        std::memcpy(buffer.data(), data.data() + offset, n);
        offset += n;
        return n;
    };
}

// A stream that has delivered its bytes and then fails as the system would.
ByteSource failing_source(std::string bytes, sys::ReadError error) {
    auto inner = bytes_source(std::move(bytes));
    auto done = std::make_shared<bool>(false);
    return [=](std::span<char> buffer, sys::Deadline deadline) -> std::expected<std::size_t, sys::ReadError> {
        auto n = inner(buffer, deadline);
        if (*n > 0) return n;
        return std::unexpected(error);
    };
}

std::expected<std::uint16_t, std::string> handshake(std::string out, std::string err = {}, std::size_t chunk = 4096) {
    return read_handshake(bytes_source(std::move(out), chunk), bytes_source(std::move(err)));
}

struct Case {
    const char* name;
    std::string output;
    std::expected<std::uint16_t, std::string> expected;
};

class HandshakeTable : public ::testing::TestWithParam<Case> {};

TEST_P(HandshakeTable, ReadsThePortOrTheReason) {
    const auto& c = GetParam();
    // Delivered whole and one byte at a time: line splitting must not depend on chunking.
    EXPECT_EQ(handshake(c.output), c.expected) << c.name;
    EXPECT_EQ(handshake(c.output, {}, 1), c.expected) << c.name << " (byte by byte)";
}

const std::string invalid_port = "Ongeldige poort van de lokale server.";
std::unexpected<std::string> fails(std::string message) { return std::unexpected(std::move(message)); }

INSTANTIATE_TEST_SUITE_P(
    Lines, HandshakeTable,
    ::testing::Values(
        Case{"crlf", "DERO_PORT=3000\r\n", 3000},
        Case{"no line feed at the end", "DERO_PORT=3000", 3000},
        Case{"junk and blank lines first", "starting\n\n   \nlistening soon\nDERO_PORT=4123\n", 4123},
        Case{"spaces and tabs around", " \t DERO_PORT=3000 \t\n", 3000},
        Case{"unicode spaces around", "\u3000\u00a0DERO_PORT=3000\u2029\u0085\n", 3000},
        Case{"plus sign", "DERO_PORT=+3000\n", 3000},
        Case{"leading zeros", "DERO_PORT=03000\n", 3000},
        Case{"highest", "DERO_PORT=65535\n", 65535},
        Case{"too high", "DERO_PORT=65536\n", fails(invalid_port)},
        Case{"far too high", "DERO_PORT=99999999999999999999\n", fails(invalid_port)},
        Case{"negative", "DERO_PORT=-1\n", fails(invalid_port)},
        Case{"zero", "DERO_PORT=0\n", fails(invalid_port)},
        Case{"plus zero", "DERO_PORT=+0\n", fails(invalid_port)},
        Case{"zeros", "DERO_PORT=00000\n", fails(invalid_port)},
        Case{"empty", "DERO_PORT=\n", fails(invalid_port)},
        Case{"plus alone", "DERO_PORT=+\n", fails(invalid_port)},
        Case{"two signs", "DERO_PORT=++3000\n", fails(invalid_port)},
        Case{"space after the prefix", "DERO_PORT= 3000\n", fails(invalid_port)},
        Case{"trailing letters", "DERO_PORT=3000abc\n", fails(invalid_port)},
        Case{"lower-case prefix is ignored", "dero_port=3000\nDERO_PORT=3001\n", 3001},
        Case{"prefix not at the start is ignored", "port: DERO_PORT=3000\nDERO_PORT=3002\n", 3002},
        Case{"error line", "DERO_ERROR=EADDRINUSE\n", fails("Lokale server: EADDRINUSE")},
        Case{"error line keeps inner spaces", "DERO_ERROR=Poort  4000 bezet \n", fails("Lokale server: Poort  4000 bezet")},
        Case{"error prefix alone", "DERO_ERROR=\n", fails("Lokale server: ")},
        Case{"first of a burst wins (port)", "DERO_PORT=3000\nDERO_ERROR=late\n", 3000},
        Case{"first of a burst wins (error)", "DERO_ERROR=early\nDERO_PORT=3000\n", fails("Lokale server: early")},
        Case{"short lines are ignored", "DERO_ERR\nDERO_POR\nDERO_PORT=1\n", 1},
        Case{"invalid UTF-8 before the handshake", "ok\n\xff\xfe\nDERO_PORT=3000\n",
             fails("Lokale server: stream did not contain valid UTF-8")},
        Case{"overlong encoding is invalid", "\xc0\xaf\nDERO_PORT=3000\n",
             fails("Lokale server: stream did not contain valid UTF-8")},
        Case{"encoded surrogate is invalid", "\xed\xa0\x80\nDERO_PORT=3000\n",
             fails("Lokale server: stream did not contain valid UTF-8")},
        Case{"nothing at all", "", fails("De lokale server stopte onverwacht. ")},
        Case{"only other lines", "hello\nworld\n", fails("De lokale server stopte onverwacht. ")}),
    [](const auto& info) {
        std::string name = info.param.name;
        std::ranges::replace_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name;
    });

TEST(Handshake, EarlyEndShowsTheFirstSixErrorLines) {
    const std::string eight = "e1\ne2\r\ne3\n\ne5\ne6\ne7\ne8\n";
    EXPECT_EQ(handshake("", eight), fails("De lokale server stopte onverwacht. e1 | e2 | e3 |  | e5 | e6"));
}

TEST(Handshake, StderrSummaryRules) {
    EXPECT_EQ(summarize_stderr(""), "");
    EXPECT_EQ(summarize_stderr("one"), "one");
    EXPECT_EQ(summarize_stderr("one\n"), "one");
    EXPECT_EQ(summarize_stderr("one\n\n"), "one | ");
    EXPECT_EQ(summarize_stderr("a\r\nb\rc\n"), "a | b\rc");
    EXPECT_EQ(summarize_stderr("bad \xff\nline\n"), "") << "not UTF-8: no text at all";
}

TEST(Handshake, ReadFailureIsReported) {
    auto broken = failing_source("noise\n", sys::ReadError{false, {5, "Input/output error"}});
    EXPECT_EQ(read_handshake(broken, bytes_source("")), fails("Lokale server: Input/output error (os error 5)"));
}

TEST(Handshake, MissingOutputPipe) {
    EXPECT_EQ(read_handshake(ByteSource{}, bytes_source("")), fails("Geen uitvoer van de lokale server."));
}

TEST(Handshake, BoundsEndTheWait) {
    auto silent = failing_source("still starting\n", sys::ReadError{true, {}});
    EXPECT_EQ(read_handshake(silent, bytes_source("")), fails("De lokale server reageerde niet op tijd."));

    HandshakeLimits limits;
    limits.max_line = 100;
    EXPECT_EQ(read_handshake(bytes_source(std::string(101, 'x') + "\nDERO_PORT=1\n"), bytes_source(""), limits),
              fails("Lokale server: uitvoerregel te lang."));
    EXPECT_EQ(read_handshake(bytes_source(std::string(5000, 'x')), bytes_source(""), limits),
              fails("Lokale server: uitvoerregel te lang."))
        << "a line without end is bounded too";
    EXPECT_EQ(read_handshake(bytes_source(std::string(99, 'x') + "\nDERO_PORT=1\n"), bytes_source(""), limits), 1);
}

TEST(Handshake, StderrIsBoundedWithoutBreakingUtf8) {
    HandshakeLimits limits;
    limits.max_stderr = 7;
    // "ab\né" and then a cut é: the bound must not turn the text into invalid UTF-8.
    EXPECT_EQ(read_handshake(bytes_source(""), bytes_source("ab\n\xc3\xa9\xc3\xa9\xc3\xa9\n"), limits),
              fails("De lokale server stopte onverwacht. ab | \xc3\xa9\xc3\xa9"));
    auto stalled = failing_source("first\nsecond", sys::ReadError{true, {}});
    EXPECT_EQ(read_handshake(bytes_source(""), stalled), fails("De lokale server stopte onverwacht. first | second"));
}

TEST(Handshake, TrimTable) {
    EXPECT_EQ(trim_unicode_space(" \t\r\n\v\fx y\u202f\u205f\u1680"), "x y");
    EXPECT_EQ(trim_unicode_space("\u200b x"), "\u200b x") << "zero-width space is not white space";
    EXPECT_EQ(trim_unicode_space("\u2000\u200a"), "");
    EXPECT_EQ(trim_unicode_space(""), "");
}

}  // namespace
}  // namespace rovarov
