#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "system/file.hpp"
#include "system/handle.hpp"

namespace sys {

std::expected<void, OsError> append_to_file(const Path& file, std::string_view bytes) {
    // Non-blocking, so that a FIFO in the file's place (with or without a reader) never holds
    // the caller; only a regular file is written to.
    UniqueHandle handle(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644));
    if (handle.get() < 0) {
        handle.release();
        return std::unexpected(last_os_error());
    }
    struct stat status {};
    if (::fstat(static_cast<int>(handle.get()), &status) != 0) return std::unexpected(last_os_error());
    if (!S_ISREG(status.st_mode)) return std::unexpected(os_error(EINVAL));
    while (!bytes.empty()) {
        const ssize_t n = ::write(static_cast<int>(handle.get()), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(last_os_error());
        if (n == 0) return std::unexpected(os_error(EIO));
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::expected<void, OsError> create_directories(const Path& folder) {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(folder), error);
    if (error) return std::unexpected(os_error(error.value()));
    return {};
}

std::int64_t filetime_now() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return filetime_from_unix(now.tv_sec, now.tv_nsec);
}

}  // namespace sys
