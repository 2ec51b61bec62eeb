#pragma once
// Path facts that differ between the platforms.
#include <expected>
#include <filesystem>
#include <string>

#include "system/error.hpp"

namespace sys {

// "node" becomes "node.exe" on Windows.
std::filesystem::path executable_file_name(std::string_view stem);

// The path as UTF-8 text; what is not valid in the platform's encoding becomes U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The folder that holds the running executable, links resolved.
std::expected<std::filesystem::path, OsError> executable_dir();

}  // namespace sys
