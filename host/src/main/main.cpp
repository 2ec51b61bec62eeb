// Rovarov TV: a native window around the TV interface of a bundled local server.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include "config.hpp"
#include "lifecycle.hpp"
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
    std::string message = "Rovarov TV: interne fout";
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
    std::set_terminate(on_terminate);

    shell::Builder builder{.setup = rovarov::on_startup};

    // The configuration is built on a thread of its own with a generous stack.
    std::optional<shell::AppConfig> config;
    if (auto built = sys::run_on_thread(8 * 1024 * 1024, [&] { config = rovarov::build_app_config(); }); !built)
        fatal("Rovarov TV kon niet starten: " + sys::describe(built.error()));

    auto app = shell::build(std::move(builder), std::move(*config));
    if (!app) fatal("Rovarov TV kon niet starten: " + app.error().description);
    std::move(*app).run(rovarov::on_run_event);
}
