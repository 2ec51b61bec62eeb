// libFuzzer target: rovarov::read_handshake over arbitrary server output.
// The first byte is where the rest splits into standard output (before) and standard error
// (after); both are handed out in small chunks, taking turns, under the default limits and under
// tight ones, ending normally, and once more ending in a read error or time-out chosen by the
// first byte.
// Checks: no crash; the result is a port (only when standard output holds the port prefix) or a
// non-empty, valid UTF-8 message; the sources are never asked for zero bytes.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "handshake.hpp"

namespace {

[[noreturn]] void fail(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "fuzz_handshake: %s %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

enum class Ending { end, os_error, timeout };

// Both streams handed out at most `chunk` bytes at a time, taking turns, then the end of each
// stream (or an error or time-out on standard output once both have nothing more).
rovarov::ServerStreams chunked(std::string_view out, std::string_view err, std::size_t chunk,
                               Ending ending = Ending::end) {
    return [=, offsets = std::array<std::size_t, 2>{}, turn = 0](std::span<char> buffer, bool output_open,
                                                                 bool error_open, sys::Deadline) mutable {
        if (buffer.empty()) fail("asked to read into an empty buffer");
        if (!output_open && !error_open) fail("asked to read with both streams closed");
        const std::string_view bytes[2] = {out, err};
        const bool open[2] = {output_open, error_open};
        int pick = open[turn] ? turn : 1 - turn;
        turn = 1 - turn;
        const auto stream = pick == 0 ? rovarov::Stream::output : rovarov::Stream::error;
        auto& offset = offsets[pick];
        if (offset == bytes[pick].size() && ending == Ending::os_error)
            return rovarov::StreamRead{stream, std::unexpected(sys::ReadError{false, {5, "Input/output error"}})};
        if (offset == bytes[pick].size() && ending == Ending::timeout)
            return rovarov::StreamRead{stream, std::unexpected(sys::ReadError{true, {}})};
        const std::size_t n = std::min({chunk, buffer.size(), bytes[pick].size() - offset});
        std::memcpy(buffer.data(), bytes[pick].data() + offset, n);
        offset += n;
        return rovarov::StreamRead{stream, n};
    };
}

void check(std::string_view out, std::string_view err, std::size_t chunk, const rovarov::HandshakeLimits& limits,
           Ending ending = Ending::end) {
    const auto result = rovarov::read_handshake(chunked(out, err, chunk, ending), limits);
    if (result) {
        if (out.find(rovarov::port_prefix) == std::string_view::npos) fail("port without a port line");
    } else {
        if (result.error().empty()) fail("empty message");
        if (!rovarov::is_valid_utf8(result.error())) fail("message is not valid UTF-8:", result.error());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t split = std::min<std::size_t>(data[0], rest.size());
    const std::string_view out = rest.substr(0, split);
    const std::string_view err = rest.substr(split);

    check(out, err, 1, {});
    rovarov::HandshakeLimits tight;
    tight.max_line = 24;
    tight.max_stderr = 20;
    check(out, err, 1 + data[0] % 7, tight);
    check(out, err, 1 + data[0] % 5, {}, data[0] % 2 == 0 ? Ending::os_error : Ending::timeout);
    return 0;
}
