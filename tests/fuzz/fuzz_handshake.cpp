// libFuzzer target: rovarov::read_handshake over arbitrary server output.
// The first byte is where the rest splits into standard output (before) and standard error
// (after); both are handed out in small chunks, under the default limits and under tight ones,
// ending normally, and once more ending in a read error or time-out chosen by the first byte.
// Checks: no crash; the result is a port (only when standard output holds the port prefix) or a
// non-empty, valid UTF-8 message; the sources are never asked for zero bytes.
#include <algorithm>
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

// Bytes handed out at most `chunk` at a time, then the end of the stream (or an error).
rovarov::ByteSource chunked(std::string_view bytes, std::size_t chunk, Ending ending = Ending::end) {
    return [bytes, chunk, ending, offset = std::size_t{0}](
               std::span<char> buffer, sys::Deadline) mutable -> std::expected<std::size_t, sys::ReadError> {
        if (buffer.empty()) fail("asked to read into an empty buffer");
        if (offset == bytes.size() && ending == Ending::os_error)
            return std::unexpected(sys::ReadError{false, {5, "Input/output error"}});
        if (offset == bytes.size() && ending == Ending::timeout) return std::unexpected(sys::ReadError{true, {}});
        const std::size_t n = std::min({chunk, buffer.size(), bytes.size() - offset});
        std::memcpy(buffer.data(), bytes.data() + offset, n);
        offset += n;
        return n;
    };
}

void check(std::string_view out, std::string_view err, std::size_t chunk, const rovarov::HandshakeLimits& limits,
           Ending ending = Ending::end) {
    const auto result = rovarov::read_handshake(chunked(out, chunk, ending), chunked(err, chunk, ending), limits);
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
