#include <windows.h>

#include <algorithm>

#include "system/file.hpp"
#include "system/handle.hpp"

namespace sys {

std::expected<void, OsError> append_to_file(const std::filesystem::path& file, std::string_view bytes) {
    // Append access without write-data access: every write lands at the current end of the
    // file, also when another instance appends at the same time.
    constexpr DWORD access = FILE_GENERIC_WRITE & ~FILE_WRITE_DATA;
    constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    UniqueHandle handle(reinterpret_cast<UniqueHandle::Native>(
        ::CreateFileW(file.c_str(), access, share, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)));
    if (!handle) return std::unexpected(last_os_error());
    while (!bytes.empty()) {
        DWORD written = 0;
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        if (!::WriteFile(reinterpret_cast<HANDLE>(handle.get()), bytes.data(), chunk, &written, nullptr))
            return std::unexpected(last_os_error());
        if (written == 0) return std::unexpected(os_error(ERROR_WRITE_FAULT));
        bytes.remove_prefix(written);
    }
    return {};
}

std::int64_t filetime_now() {
    FILETIME now{};
    ::GetSystemTimePreciseAsFileTime(&now);
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime);
}

}  // namespace sys
