#include "supervision.hpp"

#include <string>

#include "config.hpp"
#include "handshake.hpp"
#include "startup_diagnostics.hpp"

namespace rovarov {

bool reload_after_crash(Supervision& state, std::chrono::steady_clock::time_point now) {
    if (state.last_reload && now - *state.last_reload < reload_window) return false;
    state.last_reload = now;
    return true;
}

namespace {

void show_on_splash(shell::Context& app, std::string_view message) {
    const auto settings = main_window_settings();
    const shell::Window window(app, settings.label);
    // The script waits for the splash page the window is sent to.
    if (window.navigate(settings.start_page)) {
        [[maybe_unused]] auto shown = window.evaluate_script(startup_error_script(message));
    }
}

}  // namespace

void show_failure(shell::Context& app, std::string_view message) {
    append_startup_log(app, fill(message::failure_line, message));
    app.manage<Supervision>().shown = std::string(message);
    show_on_splash(app, message);
}

void on_engine_failure(shell::Context& app, const shell::RunEvent& event) {
    auto& state = app.manage<Supervision>();
    const bool page_failed =
        event.kind == shell::RunEventKind::page_load_failed || event.kind == shell::RunEventKind::page_load_timed_out;
    if (page_failed) {
        // Once the splash page shows a failure, a load that fails late (the interface's, cut off
        // by the same failure) is no news.
        if (!state.shown)
            show_failure(app, event.kind == shell::RunEventKind::page_load_failed ? message::page_failed
                                                                                  : message::page_timed_out);
        return;
    }
    if (event.kind != shell::RunEventKind::web_process_ended) return;
    const bool reload = reload_after_crash(state, std::chrono::steady_clock::now());
    if (state.shown) {
        // The splash page lost its message with the process: show it again, once a minute at most.
        if (reload) show_on_splash(app, *state.shown);
        return;
    }
    if (!reload) {
        show_failure(app, message::view_ended);
        return;
    }
    append_startup_log(app, message::reloaded_line);
    [[maybe_unused]] auto reloaded = shell::Window(app, event.window_label).reload();
}

}  // namespace rovarov
