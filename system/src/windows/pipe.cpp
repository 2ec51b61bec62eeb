#include <windows.h>

#include <algorithm>
#include <thread>

#include "system/pipe.hpp"

namespace sys {

std::expected<std::size_t, ReadError> read_some(const UniqueHandle& pipe, std::span<char> buffer, Deadline deadline) {
    const auto handle = reinterpret_cast<HANDLE>(pipe.get());
    // Anonymous pipes have no overlapped reads: with a deadline, wait for data by peeking.
    if (deadline != Deadline::max()) {
        auto pause = std::chrono::milliseconds(1);
        for (;;) {
            DWORD available = 0;
            if (!::PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr)) {
                const DWORD code = ::GetLastError();
                if (code == ERROR_BROKEN_PIPE) return 0;  // the writer is gone: end of stream
                return std::unexpected(ReadError{false, os_error(static_cast<int>(code))});
            }
            if (available > 0) break;
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) return std::unexpected(ReadError{true, {}});
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
            pause = std::min(pause * 2, std::chrono::milliseconds(5));
        }
    }
    DWORD read = 0;
    const auto want = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
    if (!::ReadFile(handle, buffer.data(), want, &read, nullptr)) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_BROKEN_PIPE) return 0;
        return std::unexpected(ReadError{false, os_error(static_cast<int>(code))});
    }
    return read;
}

FirstRead read_first(std::span<const UniqueHandle* const> pipes, std::span<char> buffer, Deadline deadline) {
    // As above: anonymous pipes can only be peeked at, so poll them all in turn.
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        for (std::size_t i = 0; i < pipes.size(); ++i) {
            DWORD available = 0;
            if (!::PeekNamedPipe(reinterpret_cast<HANDLE>(pipes[i]->get()), nullptr, 0, nullptr, &available, nullptr) ||
                available > 0)
                return {i, read_some(*pipes[i], buffer)};  // bytes, or the end or error the read reports
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return {0, std::unexpected(ReadError{true, {}})};
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(5));
    }
}

}  // namespace sys
