#include "startup_diagnostics.hpp"

#include <system_error>
#include <thread>

#include "script_literal.hpp"
#include "system/file.hpp"

namespace rovarov {

std::string startup_log_line(std::int64_t filetime, std::string_view message) {
    std::string line = "SystemTime { intervals: " + std::to_string(filetime) + " } ";
    line += message;
    line += '\n';
    return line;
}

void append_startup_log(shell::Context& app, std::string_view message) {
    auto folder = app.local_data_dir();
    if (!folder) return;
    std::error_code ignored;
    std::filesystem::create_directories(*folder, ignored);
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
