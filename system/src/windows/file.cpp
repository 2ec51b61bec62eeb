#include <windows.h>

#include <algorithm>
#include <string>

#include "system/file.hpp"
#include "system/handle.hpp"

namespace sys {
namespace {

// The name made absolute against the working folder, as GetFullPathNameW makes it; the name as
// it is when that fails.
std::wstring full_path_name(const std::wstring& name) {
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) return name;
        if (length < full.size()) {
            full.resize(length);
            return full;
        }
        full.resize(length);  // the size needed, terminator included
    }
}

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool is_directory(const std::wstring& name) {
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Windows appends each write atomically at the end of the file; Wine seeks to the end and then
// writes, so the lines of two instances could overwrite each other there. Writers of the same
// file take turns through a mutex named after the file. The wait is bounded: a writer that
// hangs costs the others no more than a possibly torn line.
struct AppendTurn {
    explicit AppendTurn(const Path& file) {
        std::wstring name = full_path_name(file.native());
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

std::expected<void, OsError> append_to_file(const Path& file, std::string_view bytes) {
    // Append access without write-data access: every write lands at the current end of the
    // file, also when another instance appends at the same time.
    constexpr DWORD access = FILE_GENERIC_WRITE & ~FILE_WRITE_DATA;
    constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    UniqueHandle handle(reinterpret_cast<UniqueHandle::Native>(
        ::CreateFileW(file.c_str(), access, share, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)));
    if (!handle) return std::unexpected(last_os_error());
    // Only a file on a disk: a link in its place may name a pipe or a device.
    if (::GetFileType(reinterpret_cast<HANDLE>(handle.get())) != FILE_TYPE_DISK)
        return std::unexpected(os_error(ERROR_INVALID_FUNCTION));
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

std::expected<void, OsError> create_directories(const Path& folder) {
    std::wstring name = folder.native();
    while (!name.empty() && is_separator(name.back())) name.pop_back();
    if (name.empty() || is_directory(name)) return {};
    if (::CreateDirectoryW(name.c_str(), nullptr)) return {};
    OsError failure = last_os_error();
    if (failure.code == ERROR_ALREADY_EXISTS && is_directory(name)) return {};  // made meanwhile
    if (failure.code != ERROR_PATH_NOT_FOUND) return std::unexpected(failure);
    // The folder above is missing: make it, then this one.
    std::size_t parent = name.find_last_of(L"\\/");
    if (parent == std::wstring::npos || parent == 0 || (parent == 2 && name[1] == L':'))
        return std::unexpected(failure);
    if (auto made = create_directories(Path(name.substr(0, parent))); !made) return made;
    if (::CreateDirectoryW(name.c_str(), nullptr) || (::GetLastError() == ERROR_ALREADY_EXISTS && is_directory(name)))
        return {};
    return std::unexpected(last_os_error());
}

std::int64_t filetime_now() {
    FILETIME now{};
    ::GetSystemTimePreciseAsFileTime(&now);
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime);
}

}  // namespace sys
