#pragma once
// The server's first answer on its standard output: "DERO_PORT=<port>" or "DERO_ERROR=<message>",
// one line among any others. Pure functions over bytes, so every rule is testable without a process.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "messages.hpp"
#include "system/pipe.hpp"

namespace rovarov {

inline constexpr std::string_view port_prefix = "DERO_PORT=";
inline constexpr std::string_view error_prefix = "DERO_ERROR=";

// One of the texts of messages.hpp with its "{}" filled in.
std::string fill(std::string_view text, std::string_view argument);

bool is_valid_utf8(std::string_view bytes);

// Removes white space in the Unicode sense from both ends of valid UTF-8.
std::string_view trim_unicode_space(std::string_view text);

// An optional '+', then ASCII digits, 0 to 65535; leading zeros allowed.
std::optional<std::uint16_t> parse_port(std::string_view text);

struct HandshakeLine {
    enum class Kind { other, port, error } kind = Kind::other;
    std::string_view rest;  // what follows the prefix
};
HandshakeLine classify_line(std::string_view line);

// The first six lines of the server's standard error joined with " | "; empty when the bytes
// are not UTF-8.
std::string summarize_stderr(std::string_view bytes);

// The server's two output streams, read together: standard error is read as it arrives, so no
// amount of it can block a server before its port line.
enum class Stream { output, error };
struct StreamRead {
    Stream stream = Stream::output;
    std::expected<std::size_t, sys::ReadError> result;  // bytes read, 0 at that stream's end
};
// Reads from whichever of the streams still open has bytes (or its end) first, waiting at most
// until the deadline; at least one stream is open. A stream the server lacks reads as ended.
using ServerStreams =
    std::function<StreamRead(std::span<char> buffer, bool output_open, bool error_open, sys::Deadline)>;

struct HandshakeLimits {
    std::chrono::milliseconds answer{30'000};  // for the port or error line
    std::size_t max_line = 64 * 1024;
    std::chrono::milliseconds stderr_wait{5'000};  // once standard output has ended
    std::size_t max_stderr = 64 * 1024;            // kept of standard error for the summary; the rest is dropped
};

// Reads standard output up to the first handshake line; on an early end, standard error
// gives the reason. Yields the port or the Dutch message for the user.
std::expected<std::uint16_t, std::string> read_handshake(const ServerStreams& streams,
                                                         const HandshakeLimits& limits = {});

}  // namespace rovarov
