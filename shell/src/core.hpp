#pragma once
// What every backend of the shell shares, written once: the application's record (configuration,
// start-up hook, run handler, the live windows, the exit code), the start-up sequence, the end of
// the last window and the end of the loop. A backend's App::Backend derives from Core and adds
// only what its engine and its loop need; it names the same steps the same way.
#include <atomic>
#include <string_view>

#include "live_windows.hpp"
#include "shell/shell.hpp"

namespace shell {

struct Core : Context {
    SetupHook setup;
    AppConfig config;
    RunHandler handler;
    LiveWindows live;  // the windows other threads may address
    int exit_code = 0;
    std::atomic<bool> loop_ended = false;  // read by threads that post work

    void emit(RunEvent event) {
        if (handler) handler(*this, event);
    }
    // From inside the running loop, once: the configured windows, the start-up hook, then the
    // ready event. A window that cannot open or a failing hook ends the process with status 1.
    void start_up();
    // A window is gone (its record already removed): the event, and when it was the last one,
    // the request to exit and the end of the loop with status 0.
    void window_gone(std::string_view label, bool last);
    // After the loop: the exit event, the windows closed, the process ended with the exit code.
    [[noreturn]] void end_of_loop();
    void exit(int code) override;

    virtual void close_all_windows() = 0;
    virtual void quit_loop() = 0;
};

}  // namespace shell
