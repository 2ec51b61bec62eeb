#pragma once
// What the start-up leaves for the user: lines in startup.log and the error on the splash page.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "shell/shell.hpp"

namespace rovarov {

inline constexpr std::string_view startup_log_name = "startup.log";
inline constexpr std::chrono::milliseconds startup_error_delay{600};

// "SystemTime { intervals: 133801632000000000 } resources: …\n"
std::string startup_log_line(std::int64_t filetime, std::string_view message);

// Appends one line to startup.log in the local-data folder; any failure drops the line silently.
void append_startup_log(shell::Context& app, std::string_view message);

// "window.showStartupError && window.showStartupError(\"…\")"
std::string startup_error_script(std::string_view message);

// Body of a detached thread: after the delay, shows the message on the splash page.
void display_startup_error(shell::Window window, std::string message);

}  // namespace rovarov
