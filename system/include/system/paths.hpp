#pragma once
// Path facts that differ between the platforms.
#include <expected>
#include <string_view>
#include <string>

#include "system/error.hpp"
#include "system/path.hpp"

namespace sys {

// "node" becomes "node.exe" on Windows.
Path executable_file_name(std::string_view stem);

// The path as UTF-8 text; what is not valid in the platform's encoding becomes U+FFFD.
std::string path_text(const Path& path);

// The folder that holds the running executable, links resolved.
std::expected<Path, OsError> executable_dir();

}  // namespace sys
