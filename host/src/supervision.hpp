#pragma once
// The main window's life: the events of the server and of the shell fed to what the window
// shows (screen.hpp), and its steps carried out on the window.
#include "screen.hpp"
#include "shell/shell.hpp"

namespace rovarov {

// Application-managed state, touched on the UI thread only.
struct Supervision {
    screen::State screen;
};

// UI thread: one event of the window's life, answered.
void deliver(shell::Context& app, screen::Input input);

// UI thread: the shell's run events of the main window's engine; others are ignored.
void on_engine_event(shell::Context& app, const shell::RunEvent& event);

}  // namespace rovarov
