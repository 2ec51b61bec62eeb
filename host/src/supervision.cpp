#include "supervision.hpp"

#include <optional>
#include <string>
#include <thread>

#include "config.hpp"
#include "startup_diagnostics.hpp"

namespace rovarov {
namespace {

std::optional<screen::Event> event_of(shell::RunEventKind kind) {
    using enum shell::RunEventKind;
    switch (kind) {
        case page_committed: return screen::Event::page_committed;
        case page_load_failed: return screen::Event::page_failed;
        case page_load_timed_out: return screen::Event::page_timed_out;
        case web_process_ended: return screen::Event::content_ended;
        case view_replaced: return screen::Event::view_replaced;
        case view_lost: return screen::Event::view_lost;
        default: return std::nullopt;
    }
}

void carry_out(shell::Context& app, screen::Steps steps) {
    for (const auto& line : steps.log) append_startup_log(app, line);
    const auto settings = main_window_settings();
    const shell::Window window(app, settings.label);
    // A window that is gone refuses each step; there is nothing left to show then.
    if (steps.load) [[maybe_unused]]
        auto loaded = window.navigate(*steps.load);
    if (steps.reload) [[maybe_unused]]
        auto reloaded = window.reload();
    if (steps.message) {
        if (!steps.to_splash) {
            // The splash shows already: the message follows after the start-up error's delay.
            std::thread(display_startup_error, window, std::move(*steps.message)).detach();
        } else if (window.navigate(settings.start_page)) {
            // The script waits for the splash page the window is sent to.
            [[maybe_unused]] auto shown = window.evaluate_script(startup_error_script(*steps.message));
        }
    }
    if (steps.watch) [[maybe_unused]]
        auto watching = app.post_after(screen::load_watch_bound, [&app, watch = *steps.watch] {
            deliver(app, {.event = screen::Event::watch_passed, .watch = watch});
        });
    if (steps.end) app.exit(1);
}

}  // namespace

void deliver(shell::Context& app, screen::Input input) {
    carry_out(app, screen::step(app.manage<Supervision>().screen, input));
}

void on_engine_event(shell::Context& app, const shell::RunEvent& event) {
    if (event.window_label != main_window_settings().label) return;
    if (const auto kind = event_of(event.kind)) deliver(app, {.event = *kind});
}

}  // namespace rovarov
