#pragma once
// After a successful start: failures of the server and of the web engine answered with the
// splash page and a Dutch message, or, for a crashed web content process, with one reload.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "messages.hpp"
#include "shell/shell.hpp"

namespace rovarov {

// A crash within this time after the last reload shows the message instead of reloading again.
inline constexpr std::chrono::seconds reload_window{60};

// Application-managed state, touched on the UI thread only.
struct Supervision {
    std::optional<std::chrono::steady_clock::time_point> last_reload;
    std::optional<std::string> shown;  // the message on the splash page, once there is one
};

// Whether a web content process that ended at `now` gets a reload; records it if so.
bool reload_after_crash(Supervision& state, std::chrono::steady_clock::time_point now);

// UI thread: logs "fout: {message}", sends the main window back to the splash page and shows
// the message there.
void show_failure(shell::Context& app, std::string_view message);

// UI thread: the answer to the shell's run events of engine failures; others are ignored.
void on_engine_failure(shell::Context& app, const shell::RunEvent& event);

}  // namespace rovarov
