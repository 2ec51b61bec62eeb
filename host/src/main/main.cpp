// Rovarov TV: a native window around the TV interface of a bundled local server.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "config.hpp"
#include "lifecycle.hpp"
#include "system/thread.hpp"

namespace {

[[noreturn]] void fatal(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
}

// An internal error on any thread ends the program at once, so no lock is seen half-updated.
[[noreturn]] void on_terminate() {
    const char* what = "Rovarov TV: interne fout";
    if (auto error = std::current_exception()) try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Rovarov TV: interne fout: %s\n", e.what());
            std::fflush(stderr);
            std::_Exit(EXIT_FAILURE);
        } catch (...) {
        }
    fatal(what);
}

}  // namespace

int main() {
    std::set_terminate(on_terminate);

    shell::Builder builder{.setup = rovarov::on_startup};

    // The configuration is built on a thread of its own with a generous stack.
    std::optional<shell::AppConfig> config;
    if (auto ran = sys::run_on_thread(8 * 1024 * 1024, [&] { config = rovarov::build_app_config(); }); !ran) {
        std::fprintf(stderr, "Rovarov TV kon niet starten: %s\n", sys::describe(ran.error()).c_str());
        std::_Exit(EXIT_FAILURE);
    }

    auto app = shell::build(std::move(builder), std::move(*config));
    if (!app) {
        std::fprintf(stderr, "Rovarov TV kon niet starten: %s\n", app.error().description.c_str());
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);
    }
    std::move(*app).run(rovarov::on_run_event);
}
