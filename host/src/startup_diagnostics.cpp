#include "startup_diagnostics.hpp"

#include <cstdio>
#include <thread>

#include "script_literal.hpp"
#include "system/file.hpp"
#include "system/utf8.hpp"

namespace rovarov {

namespace {

// What would act on a terminal or turn text around when the log is read: C0 and C1 controls,
// DEL, and the bidirectional marks, embeddings, overrides and isolates.
bool escaped_in_log(char32_t c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x061c || c == 0x200e || c == 0x200f ||
           (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string startup_log_line(std::int64_t filetime, std::string_view message) {
    std::string line = "SystemTime { intervals: " + std::to_string(filetime) + " } ";
    while (!message.empty()) {
        const auto scalar = sys::decode_utf8(message);
        const std::size_t length = scalar.length ? scalar.length : 1;  // a stray byte as it is
        if (scalar.length && escaped_in_log(scalar.value)) {
            char escape[16];
            std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(scalar.value));
            line += escape;
        } else {
            line += message.substr(0, length);
        }
        message.remove_prefix(length);
    }
    line += '\n';
    return line;
}

void append_startup_log(shell::Context& app, std::string_view message) {
    auto folder = app.local_data_dir();
    if (!folder) return;
    // A folder that cannot be made shows in the append's failure, which is ignored as well.
    [[maybe_unused]] auto made = sys::create_directories(*folder);
    [[maybe_unused]] auto written =
        sys::append_to_file(*folder / startup_log_name, startup_log_line(sys::filetime_now(), message));
}

std::string startup_error_script(std::string_view message) {
    return "window.showStartupError && window.showStartupError(" + js_string_literal(message) + ")";
}

void display_startup_error(shell::Window window, std::string message) {
    std::this_thread::sleep_for(startup_error_delay);
    [[maybe_unused]] auto handed_on = window.evaluate_script(startup_error_script(message));
}

}  // namespace rovarov
