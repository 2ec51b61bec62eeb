#include "lifecycle.hpp"

#include <thread>

#include "config.hpp"
#include "local_server.hpp"
#include "startup_diagnostics.hpp"
#include "supervision.hpp"
#include "system/paths.hpp"

namespace rovarov {

shell::Result<shell::Window> create_main_window(shell::Context& app) {
    return app.create_window(main_window_settings());
}

shell::Result<void> on_startup(shell::Context& app) {
    auto resource_dir = app.resource_dir();
    if (!resource_dir) return std::unexpected(resource_dir.error());
    const auto resources = *resource_dir / "resources";
    append_startup_log(app, fill(message::resources_line, sys::path_text(resources)));

    auto window = create_main_window(app);
    if (!window) return std::unexpected(window.error());

    auto server = launch_local_server(resources);
    auto port = server ? read_server_port(*server) : std::unexpected(server.error());
    if (!port) {
        append_startup_log(app, fill(message::failure_line, port.error()));
        app.manage<LocalServerSlot>();
        std::thread(display_startup_error, *window, std::move(port.error())).detach();
        return {};
    }

    // Logged first: starting two threads in a busy process can take milliseconds.
    append_startup_log(app, fill(message::port_line, std::to_string(*port)));
    drain_server_output(*server);
    app.manage<LocalServerSlot>().server = std::move(*server);
    watch_local_server(app.shared_state<LocalServerSlot>(), [&app](sys::ExitStatus status) {
        const auto message = fill(message::server_ended, sys::describe(status));
        [[maybe_unused]] auto posted = app.post([&app, message] { show_failure(app, message); });
    });
    return window->navigate(server_address(*port));
}

void on_run_event(shell::Context& app, const shell::RunEvent& event) {
    if (event.kind == shell::RunEventKind::exit)
        stop_local_server(app);
    else
        on_engine_failure(app, event);
}

}  // namespace rovarov
