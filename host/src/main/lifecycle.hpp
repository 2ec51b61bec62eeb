#pragma once
// The program's two callbacks into the shell.
#include "shell/shell.hpp"

namespace rovarov {

shell::Result<shell::Window> create_main_window(shell::Context& app);

// Once, on the event-loop thread, when the loop is ready: opens the splash window, starts the
// local server and sends the window to it, or tells the user why not.
shell::Result<void> on_startup(shell::Context& app);

// The final exit event ends the local server; the shell's events of engine failures get the
// splash page with a message, or a reload.
void on_run_event(shell::Context& app, const shell::RunEvent& event);

}  // namespace rovarov
