#pragma once
// The local Node.js server: launch, handshake, navigation target and shutdown.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "handshake.hpp"
#include "shell/shell.hpp"
#include "system/path.hpp"
#include "system/process.hpp"

namespace rovarov {

// The running server: process, main thread and the host's pipe ends; releasing it closes
// them all and never ends the process.
using LocalServer = sys::ChildProcess;

// Application-managed state: the server from a successful start until the exit event.
struct LocalServerSlot {
    std::mutex mutex;
    std::optional<LocalServer> server;
};

struct ServerPaths {
    sys::Path runtime;            // base/node/node(.exe)
    sys::Path script;             // base/app/server.js
    sys::Path working_directory;  // base/app
};

// The resources folder without an extended-length prefix (\\?\C:\… but not \\?\UNC\…).
sys::Path server_base(const sys::Path& resources);
ServerPaths server_paths(const sys::Path& resources);

// "http://127.0.0.1:3000/tv/"
std::string server_address(std::uint16_t port);

std::expected<LocalServer, std::string> launch_local_server(const sys::Path& resources);

// Waits for the server's port; on failure the record is released.
std::expected<std::uint16_t, std::string> read_server_port(LocalServer& server, const HandshakeLimits& limits = {});

// After the port: the output pipes go to two threads that read and discard everything that follows.
void drain_server_output(LocalServer& server);

// After a successful start: a thread of its own waits for the server in the slot to end and
// reaps it. An end the exit event did not cause takes the server out of the slot (so the exit
// event finds nothing to end) and is reported on that thread.
void watch_local_server(std::shared_ptr<LocalServerSlot> slot, std::function<void(sys::ExitStatus)> on_unexpected_end);

// The exit event: ends the server held in the slot, if any, and closes its handles.
void stop_local_server(shell::Context& app);

}  // namespace rovarov
