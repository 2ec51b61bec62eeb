#include "lifecycle.hpp"

#include <memory>
#include <thread>

#include "config.hpp"
#include "local_server.hpp"
#include "startup_diagnostics.hpp"
#include "supervision.hpp"
#include "system/paths.hpp"

namespace rovarov {
namespace {

// UI thread: the handshake's outcome. `pipes` holds the server's output pipes.
void on_handshake(shell::Context& app, std::expected<std::uint16_t, std::string> port, LocalServer& pipes) {
    auto slot = app.shared_state<LocalServerSlot>();
    if (!port) {
        {
            // Released, never ended: a server that failed its start is left alone.
            std::lock_guard lock(slot->mutex);
            slot->server.reset();
        }
        deliver(app, {.event = screen::Event::start_failed, .text = std::move(port.error())});
        return;
    }
    // Logged first: starting two threads in a busy process can take milliseconds.
    append_startup_log(app, fill(message::port_line, std::to_string(*port)));
    drain_server_output(pipes);
    watch_local_server(slot, [&app](sys::ExitStatus status) {
        const auto message = fill(message::server_ended, sys::describe(status));
        [[maybe_unused]] auto posted =
            app.post([&app, message] { deliver(app, {.event = screen::Event::server_ended, .text = message}); });
    });
    deliver(app, {.event = screen::Event::port, .text = server_address(*port)});
}

}  // namespace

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

    auto& slot = app.manage<LocalServerSlot>();
    auto server = launch_local_server(resources);
    if (!server) {
        deliver(app, {.event = screen::Event::start_failed, .text = std::move(server.error())});
        return {};
    }
    // The handshake is awaited on a thread of its own, so that the window draws the splash and
    // answers a close meanwhile. The slot holds the process from now on: a close during the
    // handshake ends it as at any other time.
    auto pipes = std::make_shared<LocalServer>();
    pipes->stdout_read = std::move(server->stdout_read);
    pipes->stderr_read = std::move(server->stderr_read);
    {
        std::lock_guard lock(slot.mutex);
        slot.server = std::move(*server);
    }
    std::thread([&app, pipes] {
        auto port = read_server_port(*pipes);
        // Dropped with the pipes when the loop has ended meanwhile.
        [[maybe_unused]] auto posted = app.post([&app, pipes, port] { on_handshake(app, port, *pipes); });
    }).detach();
    return {};
}

void on_run_event(shell::Context& app, const shell::RunEvent& event) {
    if (event.kind == shell::RunEventKind::exit)
        stop_local_server(app);
    else
        on_engine_event(app, event);
}

}  // namespace rovarov
