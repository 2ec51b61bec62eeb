#include "address.hpp"

namespace shell {

bool is_absolute_url(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = url[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) return false;
    }
    return true;
}

std::string window_address(std::string_view page, std::string_view built_in_origin) {
    if (page.find("://") != std::string_view::npos) return std::string(page);
    return std::string(built_in_origin) + std::string(page);
}

Result<std::string> program_address(std::string_view url, std::string_view built_in_origin) {
    auto address = window_address(url, built_in_origin);
    if (!is_absolute_url(address)) return std::unexpected(Error{"not an absolute URL: " + std::string(url)});
    return address;
}

Error no_window(std::string_view label) { return Error{"no window labelled " + std::string(label)}; }

}  // namespace shell
