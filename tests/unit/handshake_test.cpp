#include "handshake.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

namespace rovarov {
namespace {

using namespace std::string_literals;

// One of the server's streams: its bytes, then its end, a read error, or (nothing more
// arriving) a time-out.
struct Script {
    std::string bytes;
    std::optional<sys::ReadError> ending;  // none: the end of the stream
};

// Both streams over fixed bytes, handed out in chunks of a given size. Streams that are ready
// take turns, as a busy server writes both; a time-out comes only when neither is ready.
ServerStreams streams(Script out, Script err = {}, std::size_t chunk = 4096) {
    struct State {
        Script scripts[2];
        std::size_t offsets[2] = {0, 0};
        int turn = 0;
    };
    auto state = std::make_shared<State>(State{{std::move(out), std::move(err)}});
    return [state, chunk](std::span<char> buffer, bool output_open, bool error_open, sys::Deadline) -> StreamRead {
        auto& s = *state;
        const bool open[2] = {output_open, error_open};
        const auto ready = [&](int i) {
            return open[i] && (s.offsets[i] < s.scripts[i].bytes.size() || !s.scripts[i].ending ||
                               !s.scripts[i].ending->timed_out);
        };
        int pick = s.turn;
        if (!ready(pick)) pick = 1 - pick;
        if (!ready(pick)) return {Stream::output, std::unexpected(sys::ReadError{true, {}})};
        s.turn = 1 - pick;
        const auto stream = pick == 0 ? Stream::output : Stream::error;
        auto& [bytes, ending] = s.scripts[pick];
        auto& offset = s.offsets[pick];
        const std::size_t n = std::min({chunk, buffer.size(), bytes.size() - offset});
        if (n == 0 && ending) return {stream, std::unexpected(*ending)};
        std::memcpy(buffer.data(), bytes.data() + offset, n);
        offset += n;
        return {stream, n};
    };
}

const sys::ReadError timed_out{true, {}};
const sys::ReadError io_error{false, {5, "Input/output error"}};

std::expected<std::uint16_t, std::string> handshake(std::string out, std::string err = {}, std::size_t chunk = 4096) {
    return read_handshake(streams({std::move(out)}, {std::move(err)}, chunk));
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
        Case{"crlf", "DERO_PORT=3000\r\n", 3000}, Case{"no line feed at the end", "DERO_PORT=3000", 3000},
        Case{"junk and blank lines first", "starting\n\n   \nlistening soon\nDERO_PORT=4123\n", 4123},
        Case{"spaces and tabs around", " \t DERO_PORT=3000 \t\n", 3000},
        Case{"unicode spaces around", "\u3000\u00a0DERO_PORT=3000\u2029\u0085\n", 3000},
        Case{"plus sign", "DERO_PORT=+3000\n", 3000}, Case{"leading zeros", "DERO_PORT=03000\n", 3000},
        Case{"highest", "DERO_PORT=65535\n", 65535}, Case{"too high", "DERO_PORT=65536\n", fails(invalid_port)},
        Case{"far too high", "DERO_PORT=99999999999999999999\n", fails(invalid_port)},
        Case{"negative", "DERO_PORT=-1\n", fails(invalid_port)}, Case{"zero", "DERO_PORT=0\n", fails(invalid_port)},
        Case{"plus zero", "DERO_PORT=+0\n", fails(invalid_port)},
        Case{"zeros", "DERO_PORT=00000\n", fails(invalid_port)}, Case{"empty", "DERO_PORT=\n", fails(invalid_port)},
        Case{"plus alone", "DERO_PORT=+\n", fails(invalid_port)},
        Case{"two signs", "DERO_PORT=++3000\n", fails(invalid_port)},
        Case{"space after the prefix", "DERO_PORT= 3000\n", fails(invalid_port)},
        Case{"trailing letters", "DERO_PORT=3000abc\n", fails(invalid_port)},
        Case{"lower-case prefix is ignored", "dero_port=3000\nDERO_PORT=3001\n", 3001},
        Case{"prefix not at the start is ignored", "port: DERO_PORT=3000\nDERO_PORT=3002\n", 3002},
        Case{"error line", "DERO_ERROR=EADDRINUSE\n", fails("Lokale server: EADDRINUSE")},
        Case{"error line keeps inner spaces", "DERO_ERROR=Poort  4000 bezet \n",
             fails("Lokale server: Poort  4000 bezet")},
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
        std::ranges::replace_if(
            name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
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
    EXPECT_EQ(read_handshake(streams({"noise\n", io_error})), fails("Lokale server: Input/output error (os error 5)"));
    EXPECT_EQ(read_handshake(streams({"DERO_PORT=3000\n"}, {"", io_error})), 3000)
        << "standard error failing only ends standard error";
}

TEST(Handshake, MissingOutputPipe) {
    EXPECT_EQ(read_handshake(ServerStreams{}), fails("Geen uitvoer van de lokale server."));
}

TEST(Handshake, BoundsEndTheWait) {
    EXPECT_EQ(read_handshake(streams({"still starting\n", timed_out})),
              fails("De lokale server reageerde niet op tijd."));
    EXPECT_EQ(read_handshake(streams({"still starting\n", timed_out}, {"chatter\n", timed_out})),
              fails("De lokale server reageerde niet op tijd."))
        << "standard error going quiet too";

    HandshakeLimits limits;
    limits.max_line = 100;
    EXPECT_EQ(read_handshake(streams({std::string(101, 'x') + "\nDERO_PORT=1\n"}), limits),
              fails("Lokale server: uitvoerregel te lang."));
    EXPECT_EQ(read_handshake(streams({std::string(5000, 'x')}), limits), fails("Lokale server: uitvoerregel te lang."))
        << "a line without end is bounded too";
    EXPECT_EQ(read_handshake(streams({std::string(99, 'x') + "\nDERO_PORT=1\n"}), limits), 1);
}

TEST(Handshake, StderrIsBoundedWithoutBreakingUtf8) {
    HandshakeLimits limits;
    limits.max_stderr = 7;
    // "ab\né" and then a cut é: the bound must not turn the text into invalid UTF-8.
    EXPECT_EQ(read_handshake(streams({""}, {"ab\n\xc3\xa9\xc3\xa9\xc3\xa9\n"}), limits),
              fails("De lokale server stopte onverwacht. ab | \xc3\xa9\xc3\xa9"));
    EXPECT_EQ(read_handshake(streams({""}, {"first\nsecond", timed_out})),
              fails("De lokale server stopte onverwacht. first | second"));
}

// Standard error is read while the port is awaited (the start-up tests show a real server
// writing a mebibyte of it first); what it wrote then still explains an early end.
TEST(Handshake, StderrIsReadAsItArrives) {
    const std::string mebibyte(1 << 20, 'e');
    EXPECT_EQ(
        read_handshake(streams({"starting\n"}, {"Error: boom\n    at x.js:1\n" + mebibyte}, 512)),
        fails("De lokale server stopte onverwacht. Error: boom |     at x.js:1 | " + std::string(64 * 1024 - 26, 'e')));
}

TEST(Handshake, TrimTable) {
    EXPECT_EQ(trim_unicode_space(" \t\r\n\v\fx y\u202f\u205f\u1680"), "x y");
    EXPECT_EQ(trim_unicode_space("\u200b x"), "\u200b x") << "zero-width space is not white space";
    EXPECT_EQ(trim_unicode_space("\u2000\u200a"), "");
    EXPECT_EQ(trim_unicode_space(""), "");
}

}  // namespace
}  // namespace rovarov
