#include "shell/policy.hpp"

#include <algorithm>
#include <charconv>

namespace shell::policy {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), lower);
    return out;
}

// The scheme before the first ':' as URLs spell it (a letter, then letters, digits, + - .).
std::optional<std::string> scheme_of(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = url[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) return std::nullopt;
    }
    return lowered(url.substr(0, colon));
}

int default_port(std::string_view scheme) {
    if (scheme == "http") return 80;
    if (scheme == "https") return 443;
    return 0;
}

}  // namespace

std::optional<Origin> origin_of(std::string_view url) {
    auto scheme = scheme_of(url);
    if (!scheme) return std::nullopt;
    auto rest = url.substr(scheme->size() + 1);
    if (!rest.starts_with("//")) return std::nullopt;
    rest.remove_prefix(2);
    const auto authority = rest.substr(0, rest.find_first_of("/?#\\"));
    // Credentials in the address are a way to dress one host up as another: no origin of ours.
    if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
    std::string_view host = authority, port_text;
    if (host.starts_with('[')) {
        const auto close = host.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        port_text = host.substr(close + 1);
        host = host.substr(0, close + 1);
        if (!port_text.empty() && !port_text.starts_with(':')) return std::nullopt;
    } else if (const auto colon = host.find(':'); colon != std::string_view::npos) {
        port_text = host.substr(colon);
        host = host.substr(0, colon);
    }
    Origin origin{*scheme, lowered(host), default_port(*scheme)};
    if (!port_text.empty()) {
        port_text.remove_prefix(1);  // ':'
        if (!port_text.empty()) {
            const auto [end, error] =
                std::from_chars(port_text.data(), port_text.data() + port_text.size(), origin.port);
            if (error != std::errc{} || end != port_text.data() + port_text.size() || origin.port < 0 ||
                origin.port > 65535)
                return std::nullopt;
        }
    }
    if (origin.host.empty()) return std::nullopt;
    return origin;
}

std::optional<std::string> external_address(std::string_view url) {
    if (url.empty() || url.size() > max_external_length) return std::nullopt;
    // Printable ASCII only: no controls, no spaces, nothing a handler could read two ways.
    if (std::ranges::any_of(
            url, [](char c) { return static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f; }))
        return std::nullopt;
    const auto scheme = scheme_of(url);
    if (!scheme) return std::nullopt;
    if (*scheme == "mailto") {
        if (url.size() == scheme->size() + 1) return std::nullopt;
    } else if (*scheme == "http" || *scheme == "https") {
        if (!origin_of(url)) return std::nullopt;
    } else {
        return std::nullopt;
    }
    return *scheme + std::string(url.substr(scheme->size()));
}

Verdict decide(const WindowState& window, const Request& request) {
    const auto origin = origin_of(request.url);
    const bool built_in = origin && origin == origin_of(window.built_in_origin);
    const bool app = origin && window.app_origin && origin == *window.app_origin;
    // The system's handler opens an address, which is a GET: a form's POST cannot go with it.
    const bool handed_as_is = request.user_gesture && lowered(request.method) == "get";
    if (request.new_window) {
        // Never a second view; what the window itself would show is not the system's to open.
        if (built_in || app || !handed_as_is) return Verdict::refuse;
        return external_address(request.url) ? Verdict::hand_to_os : Verdict::refuse;
    }
    // The program alone takes the window back to its built-in pages.
    if (built_in) return window.left_built_in ? Verdict::refuse : Verdict::load;
    if (app) return Verdict::load;
    if (request.redirect || !handed_as_is) return Verdict::refuse;
    return external_address(request.url) ? Verdict::hand_to_os : Verdict::refuse;
}

Verdict admit(WindowState& window, const Request& request) {
    const auto verdict = decide(window, request);
    if (verdict != Verdict::hand_to_os) return verdict;
    if (window.handed_off_in == request.gesture) return Verdict::refuse;
    window.handed_off_in = request.gesture;
    return verdict;
}

bool may_hand_out(const WindowState& window, const Request& request) {
    Request as_get = request;
    as_get.method = "GET";
    return decide(window, as_get) == Verdict::hand_to_os && window.handed_off_in != request.gesture;
}

void program_navigated(WindowState& window, std::string_view url) {
    auto origin = origin_of(url);
    if (origin && origin == origin_of(window.built_in_origin)) return;
    window.app_origin = std::move(origin);
    window.left_built_in = true;
}

}  // namespace shell::policy
