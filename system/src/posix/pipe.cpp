#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "system/pipe.hpp"

namespace sys {

std::expected<std::size_t, ReadError> read_some(const UniqueHandle& pipe, std::span<char> buffer, Deadline deadline) {
    const int fd = static_cast<int>(pipe.get());
    for (;;) {
        if (deadline != Deadline::max()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd entry{fd, POLLIN, 0};
            const int ready = ::poll(&entry, 1, static_cast<int>(std::clamp<long long>(left.count(), 0, 1'000'000)));
            if (ready < 0) {
                if (errno == EINTR) continue;
                return std::unexpected(ReadError{false, last_os_error()});
            }
            if (ready == 0) {
                if (std::chrono::steady_clock::now() >= deadline) return std::unexpected(ReadError{true, {}});
                continue;
            }
        }
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(ReadError{false, last_os_error()});
    }
}

}  // namespace sys
