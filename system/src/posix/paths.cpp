#include <cerrno>
#include <system_error>

#include "system/paths.hpp"
#include "system/utf8.hpp"

namespace sys {
std::filesystem::path executable_file_name(std::string_view stem) { return std::filesystem::path(stem); }

std::string path_text(const std::filesystem::path& path) {
    std::string_view bytes = path.native();
    std::string text;
    while (!bytes.empty()) {
        const std::size_t n = decode_utf8(bytes).length;
        text.append(n ? bytes.substr(0, n) : std::string_view("\xEF\xBF\xBD"));
        bytes.remove_prefix(n ? n : 1);
    }
    return text;
}

std::expected<std::filesystem::path, OsError> executable_dir() {
    std::error_code error;
    auto exe = std::filesystem::canonical("/proc/self/exe", error);
    if (error) return std::unexpected(os_error(error.value()));
    return exe.parent_path();
}

}  // namespace sys
