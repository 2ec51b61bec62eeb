#include "local_server.hpp"

#include <array>
#include <thread>

#include "system/paths.hpp"
#include "system/pipe.hpp"

namespace rovarov {
namespace {

template <class Char>
std::basic_string<Char> widen(std::string_view ascii) {
    return {ascii.begin(), ascii.end()};
}

ServerStreams streams_of(const LocalServer& server) {
    if (!server.stdout_read) return {};
    return [&server](std::span<char> buffer, bool output_open, bool error_open, sys::Deadline deadline) -> StreamRead {
        if (error_open && !server.stderr_read) return {Stream::error, 0};
        const sys::UniqueHandle* pipes[2];
        Stream streams[2];
        std::size_t count = 0;
        const auto add = [&](const sys::UniqueHandle& pipe, Stream stream) {
            pipes[count] = &pipe;
            streams[count++] = stream;
        };
        if (output_open) add(server.stdout_read, Stream::output);
        if (error_open) add(server.stderr_read, Stream::error);
        auto read = sys::read_first(std::span(pipes, count), buffer, deadline);
        return {streams[read.pipe], std::move(read.result)};
    };
}

// Reads the stream to its end and throws it away, so the server never blocks on a full pipe.
void drain(sys::UniqueHandle pipe) {
    std::array<char, 64 * 1024> buffer;
    for (;;) {
        auto n = sys::read_some(pipe, buffer);
        if (!n || *n == 0) return;
    }
}

}  // namespace

sys::Path server_base(const sys::Path& resources) {
    using Char = sys::NativeString::value_type;
    const auto& text = resources.native();
    const auto prefix = widen<Char>(R"(\\?\)");
    const auto unc = widen<Char>(R"(UNC\)");
    if (text.size() >= 4 && text.starts_with(prefix) && text.compare(4, 4, unc) != 0) return sys::Path(text.substr(4));
    return resources;
}

ServerPaths server_paths(const sys::Path& resources) {
    const auto base = server_base(resources);
    return {base / "node" / sys::executable_file_name("node"), base / "app" / "server.js", base / "app"};
}

std::string server_address(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port) + "/tv/"; }

std::expected<LocalServer, std::string> launch_local_server(const sys::Path& resources) {
    const auto paths = server_paths(resources);
    // The paths as the file system has them, never turned into text: a folder name that is not
    // valid text still works. Node.js does read its arguments as text, so such a script is
    // named through node's working folder, and node must leave that link unresolved.
    const auto script = sys::text_path_argument(paths.script, paths.working_directory);
    std::vector<sys::NativeString> arguments;
    if (script.through_working_directory) arguments.push_back(sys::native_string("--preserve-symlinks-main"));
    arguments.push_back(script.argument);
    auto child = sys::spawn({paths.runtime, std::move(arguments), paths.working_directory});
    if (!child) {
        const auto reason = sys::describe(child.error());
        return std::unexpected(fill(message::launch_failed, reason));
    }
    return std::move(*child);
}

std::expected<std::uint16_t, std::string> read_server_port(LocalServer& server, const HandshakeLimits& limits) {
    auto port = read_handshake(streams_of(server), limits);
    if (!port) server = LocalServer{};  // closes every handle; the process itself is left alone
    return port;
}

void drain_server_output(LocalServer& server) {
    if (server.stdout_read) std::thread(drain, std::move(server.stdout_read)).detach();
    if (server.stderr_read) std::thread(drain, std::move(server.stderr_read)).detach();
}

void watch_local_server(std::shared_ptr<LocalServerSlot> slot, std::function<void(sys::ExitStatus)> on_unexpected_end) {
    std::optional<sys::ExitWatch> watch;
    {
        std::lock_guard lock(slot->mutex);
        if (!slot->server) return;
        auto made = sys::watch_exit(*slot->server);
        if (!made) return;  // unwatched, the server is still ended at exit
        watch = std::move(*made);
    }
    std::thread([slot = std::move(slot), watch = std::move(*watch), report = std::move(on_unexpected_end)]() mutable {
        const auto status = sys::wait_for_exit(watch);
        if (!status) return;
        bool unexpected = false;
        {
            std::lock_guard lock(slot->mutex);
            unexpected = slot->server.has_value();
            slot->server.reset();
        }
        // Only now, with nobody left to signal it, may its process id go to another process.
        sys::reap(std::move(watch));
        if (unexpected) report(*status);
    }).detach();
}

void stop_local_server(shell::Context& app) {
    auto* slot = app.state<LocalServerSlot>();
    if (!slot) return;
    std::lock_guard lock(slot->mutex);
    auto server = std::exchange(slot->server, std::nullopt);
    if (!server) return;
    // Fails when the server has already ended, which is just as good.
    [[maybe_unused]] auto ended = sys::terminate(*server);
}

}  // namespace rovarov
