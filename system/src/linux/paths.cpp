#include <cerrno>
#include <filesystem>
#include <system_error>

#include "system/paths.hpp"
#include "system/utf8.hpp"

namespace sys {
Path Path::operator/(const Path& name) const {
    if (native_.empty() || native_.back() == '/') return Path(native_ + name.native_);
    return Path(native_ + '/' + name.native_);
}

Path Path::operator/(std::string_view name) const { return *this / Path(std::string(name)); }

Path executable_file_name(std::string_view stem) { return Path(std::string(stem)); }

std::string path_text(const Path& path) {
    std::string_view bytes = path.native();
    std::string text;
    while (!bytes.empty()) {
        const std::size_t n = decode_utf8(bytes).length;
        text.append(n ? bytes.substr(0, n) : std::string_view("\xEF\xBF\xBD"));
        bytes.remove_prefix(n ? n : 1);
    }
    return text;
}

std::expected<Path, OsError> executable_dir() {
    std::error_code error;
    auto exe = std::filesystem::canonical("/proc/self/exe", error);
    if (error) return std::unexpected(os_error(error.value()));
    return exe.parent_path();
}

}  // namespace sys
