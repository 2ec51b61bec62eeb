#include <cerrno>
#include <system_error>

#include "system/paths.hpp"

namespace sys {
namespace {

// Length of the valid UTF-8 sequence at the start of s, or 0.
std::size_t utf8_sequence(std::string_view s) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = b(0);
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                       : lead >= 0xF0 && lead <= 0xF4   ? 4 : 0;
    if (length == 0 || length > s.size()) return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((b(i) & 0xC0) != 0x80) return 0;
    if (length == 3 && ((lead == 0xE0 && b(1) < 0xA0) || (lead == 0xED && b(1) > 0x9F))) return 0;
    if (length == 4 && ((lead == 0xF0 && b(1) < 0x90) || (lead == 0xF4 && b(1) > 0x8F))) return 0;
    return length;
}

}  // namespace

std::filesystem::path executable_file_name(std::string_view stem) { return std::filesystem::path(stem); }

std::string path_text(const std::filesystem::path& path) {
    std::string_view bytes = path.native();
    std::string text;
    while (!bytes.empty()) {
        const std::size_t n = utf8_sequence(bytes);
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
