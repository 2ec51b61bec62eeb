// Rovarov TV: a native window around the TV interface of a bundled local server.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include "config.hpp"
#include "handshake.hpp"
#include "lifecycle.hpp"
#include "system/process.hpp"
#include "system/thread.hpp"

namespace {

// Ends the process at once: no exit handling runs, so nothing is seen half-updated.
[[noreturn]] void fatal(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
}

// An internal error on any thread (a failed thread start, exhausted memory) is fatal too.
[[noreturn]] void on_terminate() {
    std::string message(rovarov::message::internal_error);
    try {
        if (auto error = std::current_exception()) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        message += std::string(": ") + e.what();
    } catch (...) {
    }
    fatal(message);
}

}  // namespace

int main() {
    // Before any thread starts, so that each inherits the mask.
    sys::reset_inherited_signals();
    std::set_terminate(on_terminate);

    shell::Builder builder{.setup = rovarov::on_startup};

    // The configuration is built on a thread of its own with a generous stack.
    std::optional<shell::AppConfig> config;
    if (auto built = sys::run_on_thread(8 * 1024 * 1024, [&] { config = rovarov::build_app_config(); }); !built)
        fatal(rovarov::fill(rovarov::message::could_not_start, sys::describe(built.error())));

    auto app = shell::build(std::move(builder), std::move(*config));
    if (!app) fatal(rovarov::fill(rovarov::message::could_not_start, app.error().description));
    std::move(*app).run(rovarov::on_run_event);
}
