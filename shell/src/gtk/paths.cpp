// Where the application's files are on Linux.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "paths.hpp"

namespace shell::gtk {

Result<std::filesystem::path> executable_dir() {
    std::error_code error;
    // Resolves the /usr/bin link of an installed package to the real installation folder.
    auto exe = std::filesystem::canonical("/proc/self/exe", error);
    if (error) return std::unexpected(Error{"cannot locate the executable: " + error.message()});
    return exe.parent_path();
}

Result<std::filesystem::path> user_data_dir(std::string_view identifier) {
    // XDG: a relative XDG_DATA_HOME is invalid and must be ignored.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return std::filesystem::path(xdg) / identifier;
    const char* home = std::getenv("HOME");
    if (!home || *home != '/') {
        const passwd* user = ::getpwuid(::getuid());
        home = user ? user->pw_dir : nullptr;
    }
    if (!home || *home != '/') return std::unexpected(Error{"no home folder for the local data folder"});
    return std::filesystem::path(home) / ".local" / "share" / identifier;
}

}  // namespace shell::gtk
