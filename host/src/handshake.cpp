/*
 * Waits for a starting server to announce its port or an error on standard output, and turns what
 * happens into a port number or a message for the user. Bytes from the streams callback collect in
 * a buffer that is cut into lines; each line is checked, trimmed and classified, and the first
 * port or error line decides. Standard error is gathered alongside and used only when standard
 * output ends without an answer.
 */
#include "handshake.hpp"

#include "system/utf8.hpp"

#include <vector>

namespace rovarov {
namespace {

// Takes a decoded character, not a byte: 0x85 and 0xA0 also occur as later bytes inside other
// UTF-8 sequences.
bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Start of the UTF-8 sequence that ends at `end`.
std::size_t sequence_start(std::string_view s, std::size_t end) {
    // Needs end to be at least 1, or the subtraction wraps. Steps back over at most three
    // continuation bytes, as a UTF-8 sequence has no more than four bytes in all.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    return start;
}

// Drops an incomplete UTF-8 sequence cut off at the end, so that a bounded read stays valid.
std::string_view without_cut_sequence(std::string_view s) {
    if (s.empty()) return s;
    const std::size_t start = sequence_start(s, s.size());
    const auto lead = static_cast<unsigned char>(s[start]);
    // The lead byte tells the full length: text ending in E2 82 wants 3 bytes and has 2, so both
    // go. A stray continuation byte counts as 1 and stays, leaving malformed text for the UTF-8
    // check to refuse.
    const std::size_t want = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return s.size() - start < want ? s.substr(0, start) : s;
}

std::string describe_read_error(const sys::ReadError& error) {
    return fill(message::server_said, sys::describe(error.os));
}

// The start of standard error, for the summary; what goes beyond the bound is dropped.
void keep_stderr(std::string& kept, std::string_view bytes, std::size_t bound) {
    if (kept.size() < bound) kept.append(bytes.substr(0, bound - kept.size()));
}

std::string stderr_summary(const std::string& kept, const HandshakeLimits& limits) {
    // Only text that reached the bound can have been cut by keep_stderr. Shorter text that ends
    // inside a character is malformed as sent, and its summary is empty.
    return summarize_stderr(kept.size() >= limits.max_stderr ? without_cut_sequence(kept) : std::string_view(kept));
}

}  // namespace

// Replaces the first "{}" only and never searches the argument, so braces in the server's own text
// come through unchanged.
std::string fill(std::string_view text, std::string_view argument) {
    const auto at = text.find("{}");
    if (at == std::string_view::npos) return std::string(text);
    std::string filled(text.substr(0, at));
    filled += argument;
    filled += text.substr(at + 2);
    return filled;
}

bool is_valid_utf8(std::string_view bytes) { return sys::is_valid_utf8(bytes); }

std::string_view trim_unicode_space(std::string_view text) {
    while (!text.empty()) {
        const auto scalar = sys::decode_utf8(text);
        if (scalar.length == 0 || !is_unicode_space(scalar.value)) break;
        text.remove_prefix(scalar.length);
    }
    while (!text.empty()) {
        const std::size_t start = sequence_start(text, text.size());
        const auto scalar = sys::decode_utf8(text.substr(start));
        // The decoded character has to reach exactly to the end of the text; otherwise the last
        // bytes are not one whole character and trimming stops.
        if (scalar.length != text.size() - start || !is_unicode_space(scalar.value)) break;
        text.remove_suffix(scalar.length);
    }
    return text;
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Checked at every digit, so value never exceeds 655359 and cannot overflow, however long
        // the text is.
        if (value > 65535) return std::nullopt;
    }
    // Port 0 asks the system for any port; announced, it names none to connect to.
    if (value == 0) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

HandshakeLine classify_line(std::string_view line) {
    const auto trimmed = trim_unicode_space(line);
    if (trimmed.size() < port_prefix.size()) return {};
    if (trimmed.starts_with(port_prefix)) return {HandshakeLine::Kind::port, trimmed.substr(port_prefix.size())};
    // The error prefix is one character longer than the port prefix. A bare "DERO_ERROR=" still
    // counts as an error, with an empty message.
    if (trimmed.size() > port_prefix.size() && trimmed.starts_with(error_prefix))
        return {HandshakeLine::Kind::error, trimmed.substr(error_prefix.size())};
    return {};
}

std::string summarize_stderr(std::string_view bytes) {
    if (!is_valid_utf8(bytes)) return {};
    std::string joined;
    for (int count = 0; count < 6 && !bytes.empty(); ++count) {
        const std::size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        bytes = end == std::string_view::npos ? std::string_view{} : bytes.substr(end + 1);
        // Only a carriage return before a newline is dropped: "a\r\nb\n" gives "a | b".
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        if (count > 0) joined += " | ";
        joined += line;
    }
    return joined;
}

std::expected<std::uint16_t, std::string> read_handshake(const ServerStreams& streams, const HandshakeLimits& limits) {
    if (!streams) return std::unexpected(std::string(message::no_output));
    // One deadline covers all reads up to the answer, so a server that keeps printing other lines
    // cannot extend it.
    const auto deadline = std::chrono::steady_clock::now() + limits.answer;
    std::vector<char> buffer(8192);
    std::string pending;  // bytes of the output line being read
    std::string errors;   // the start of standard error
    bool error_open = true;
    for (bool output_open = true;;) {
        // Every complete line in what has arrived, in order.
        std::size_t line_start = 0;
        for (std::size_t newline; (newline = pending.find('\n', line_start)) != std::string::npos;
             line_start = newline + 1) {
            const std::string_view line(pending.data() + line_start, newline + 1 - line_start);
            if (line.size() > limits.max_line) return std::unexpected(std::string(message::line_too_long));
            // Checked per complete line, because a single read may end in the middle of a
            // character.
            if (!is_valid_utf8(line)) return std::unexpected(fill(message::server_said, message::invalid_utf8));
            const auto parsed = classify_line(line);
            if (parsed.kind == HandshakeLine::Kind::port) {
                if (auto port = parse_port(parsed.rest)) return *port;
                return std::unexpected(std::string(message::invalid_port));
            }
            if (parsed.kind == HandshakeLine::Kind::error)
                return std::unexpected(fill(message::server_said, parsed.rest));
        }
        // Done after the loop, since line and parsed.rest are views into pending.
        pending.erase(0, line_start);
        // Bounds a line whose newline has not come yet; without this, pending could grow until the
        // deadline.
        if (pending.size() > limits.max_line) return std::unexpected(std::string(message::line_too_long));
        if (!output_open) break;
        auto read = streams(buffer, output_open, error_open, deadline);
        // Tested before looking at the stream, as the deadline ends the wait whichever stream the
        // result names.
        if (!read.result && read.result.error().timed_out) return std::unexpected(std::string(message::no_answer));
        if (read.stream == Stream::error) {
            // A read error ends standard error as its end does; it only ever gives the summary.
            if (!read.result || *read.result == 0)
                error_open = false;
            else
                keep_stderr(errors, std::string_view(buffer.data(), *read.result), limits.max_stderr);
            continue;
        }
        if (!read.result) return std::unexpected(describe_read_error(read.result.error()));
        if (*read.result == 0) {
            // The bytes before the end are a last line of their own.
            output_open = false;
            // The added newline lets the next pass treat a final "DERO_PORT=8080" without a line
            // end as a complete line, before the loop breaks.
            if (!pending.empty()) pending += '\n';
            continue;
        }
        pending.append(buffer.data(), *read.result);
    }
    // The output ended first: what the server still writes to standard error says why.
    const auto error_deadline = std::chrono::steady_clock::now() + limits.stderr_wait;
    // Adds to what arrived during the handshake, until the stream ends, fails, times out or fills
    // the bound. In each case the message is built from what was kept.
    while (error_open && errors.size() < limits.max_stderr) {
        auto read = streams(buffer, false, true, error_deadline);
        if (!read.result || *read.result == 0) break;
        keep_stderr(errors, std::string_view(buffer.data(), *read.result), limits.max_stderr);
    }
    return std::unexpected(fill(message::stopped, stderr_summary(errors, limits)));
}

}  // namespace rovarov
