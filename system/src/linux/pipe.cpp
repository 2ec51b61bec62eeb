#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "system/pipe.hpp"

namespace sys {
namespace {

// Milliseconds to the deadline for poll: never negative, and Deadline::max() waits for ever.
int poll_timeout(Deadline deadline) {
    if (deadline == Deadline::max()) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, 1'000'000));
}

}  // namespace

std::expected<std::size_t, ReadError> read_some(const UniqueHandle& pipe, std::span<char> buffer, Deadline deadline) {
    const int fd = static_cast<int>(pipe.get());
    for (;;) {
        if (deadline != Deadline::max()) {
            pollfd entry{fd, POLLIN, 0};
            const int ready = ::poll(&entry, 1, poll_timeout(deadline));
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

FirstRead read_first(std::span<const UniqueHandle* const> pipes, std::span<char> buffer, Deadline deadline) {
    std::vector<pollfd> entries;
    for (const auto* pipe : pipes) entries.push_back({static_cast<int>(pipe->get()), POLLIN, 0});
    for (;;) {
        const int ready = ::poll(entries.data(), entries.size(), poll_timeout(deadline));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return {0, std::unexpected(ReadError{false, last_os_error()})};
        }
        // A pipe whose writer has gone reports POLLHUP; reading it then gives its last bytes or 0.
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].revents != 0) return {i, read_some(*pipes[i], buffer)};
        if (deadline != Deadline::max() && std::chrono::steady_clock::now() >= deadline)
            return {0, std::unexpected(ReadError{true, {}})};
    }
}

}  // namespace sys
