#include "semver.hpp"

#include <algorithm>
#include <charconv>
#include <ranges>

namespace rovarov {
namespace {

bool is_digits(std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// Dot-separated identifiers; numeric ones without leading zeros where that matters.
bool valid_identifiers(std::string_view s, bool numeric_without_leading_zero) {
    if (s.empty()) return false;
    for (auto part : std::views::split(s, '.')) {
        std::string_view id(part.begin(), part.end());
        if (!is_identifier(id)) return false;
        if (numeric_without_leading_zero && is_digits(id) && id.size() > 1 && id[0] == '0') return false;
    }
    return true;
}

std::expected<std::uint64_t, std::string> number(std::string_view s, std::string_view what) {
    if (!is_digits(s)) return std::unexpected("invalid " + std::string(what) + " version number");
    if (s.size() > 1 && s[0] == '0') return std::unexpected(std::string(what) + " version has a leading zero");
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (error != std::errc{}) return std::unexpected(std::string(what) + " version is too large");
    return value;
}

}  // namespace

std::expected<shell::SemanticVersion, std::string> parse_semver(std::string_view text) {
    shell::SemanticVersion version;
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        version.build = text.substr(plus + 1);
        if (!valid_identifiers(version.build, false)) return std::unexpected("invalid build metadata");
        text = text.substr(0, plus);
    }
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        version.pre_release = text.substr(dash + 1);
        if (!valid_identifiers(version.pre_release, true)) return std::unexpected("invalid pre-release");
        text = text.substr(0, dash);
    }
    std::string_view parts[3];
    for (int i = 0; i < 3; ++i) {
        const auto dot = text.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) return std::unexpected("expected major.minor.patch");
        parts[i] = text.substr(0, dot);
        text = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    }
    auto major = number(parts[0], "major");
    if (!major) return std::unexpected(major.error());
    auto minor = number(parts[1], "minor");
    if (!minor) return std::unexpected(minor.error());
    auto patch = number(parts[2], "patch");
    if (!patch) return std::unexpected(patch.error());
    version.major = *major, version.minor = *minor, version.patch = *patch;
    return version;
}

}  // namespace rovarov
