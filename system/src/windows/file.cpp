#include <windows.h>

#include <algorithm>
#include <string>

#include "system/file.hpp"
#include "system/handle.hpp"

namespace sys {
namespace {

// Windows appends each write atomically at the end of the file; Wine seeks to the end and then
// writes, so the lines of two instances could overwrite each other there. Writers of the same
// file take turns through a mutex named after the file. The wait is bounded: a writer that
// hangs costs the others no more than a possibly torn line.
struct AppendTurn {
    explicit AppendTurn(const std::filesystem::path& file) {
        std::wstring name = std::filesystem::absolute(file).native();
        ::CharLowerBuffW(name.data(), static_cast<DWORD>(name.size()));
        std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
        for (wchar_t c : name) hash = (hash ^ static_cast<std::uint16_t>(c)) * 1099511628211ull;
        mutex = ::CreateMutexW(nullptr, FALSE, (L"Local\\rovarov-append-" + std::to_wstring(hash)).c_str());
        if (mutex) {
            const DWORD waited = ::WaitForSingleObject(mutex, 5000);
            owned = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
        }
    }
    ~AppendTurn() {
        if (owned) ::ReleaseMutex(mutex);
        if (mutex) ::CloseHandle(mutex);
    }
    AppendTurn(const AppendTurn&) = delete;
    AppendTurn& operator=(const AppendTurn&) = delete;

    HANDLE mutex = nullptr;
    bool owned = false;
};

}  // namespace

std::expected<void, OsError> append_to_file(const std::filesystem::path& file, std::string_view bytes) {
    // Append access without write-data access: every write lands at the current end of the
    // file, also when another instance appends at the same time.
    constexpr DWORD access = FILE_GENERIC_WRITE & ~FILE_WRITE_DATA;
    constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    UniqueHandle handle(reinterpret_cast<UniqueHandle::Native>(
        ::CreateFileW(file.c_str(), access, share, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)));
    if (!handle) return std::unexpected(last_os_error());
    const AppendTurn turn(file);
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
