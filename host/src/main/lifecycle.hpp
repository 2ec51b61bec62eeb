#pragma once
// The program's two callbacks into the shell.
#include "shell/shell.hpp"

namespace rovarov {

shell::Result<shell::Window> create_main_window(shell::Context& app);

// Once, on the event-loop thread, when the loop is ready: opens the splash window, starts the
// local server and sends the window to it, or tells the user why not.
shell::Result<void> on_startup(shell::Context& app);

// Acts on the final exit event only: ends the local server.
void on_run_event(shell::Context& app, const shell::RunEvent& event);

}  // namespace rovarov
