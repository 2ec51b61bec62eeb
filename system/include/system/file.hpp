#pragma once
// Appending to shared files, making folders and the system clock the log uses.
#include <cstdint>
#include <expected>
#include <string_view>

#include "system/error.hpp"
#include "system/path.hpp"

namespace sys {

// Opens the file for appending only (created if missing, never truncated, shared for reading,
// writing and deleting with other handles), writes all bytes, closes it. A write that fails or
// writes nothing ends the attempt; what was written stays.
std::expected<void, OsError> append_to_file(const Path& file, std::string_view bytes);

// Makes the folder and every missing folder above it. A folder that exists already is success.
std::expected<void, OsError> create_directories(const Path& folder);

// The current time as a Windows FILETIME count: 100 ns intervals since 1601-01-01 UTC.
std::int64_t filetime_now();

// Seconds and nanoseconds since the Unix epoch as a FILETIME count.
constexpr std::int64_t filetime_from_unix(std::int64_t seconds, std::int64_t nanoseconds) {
    return seconds * 10'000'000 + 116'444'736'000'000'000 + nanoseconds / 100;
}

}  // namespace sys
