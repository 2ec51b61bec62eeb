#include "core.hpp"

#include <cstdlib>
#include <string>

#include "warnings.hpp"

namespace shell {
namespace {

[[noreturn]] void fail(const char* what, std::string_view detail) {
    warn(std::string(what) + ": " + std::string(detail));
    std::_Exit(EXIT_FAILURE);
}

}  // namespace

void Core::start_up() {
    for (const auto& settings : config.windows)
        if (auto window = create_window(settings); !window)
            fail(("cannot open window " + settings.label).c_str(), window.error().description);
    if (setup)
        if (auto started = setup(*this); !started) fail("start-up failed", started.error().description);
    emit({RunEventKind::ready});
}

void Core::window_gone(std::string_view label, bool last) {
    live.remove(label);
    emit({RunEventKind::window_destroyed, std::string(label)});
    if (last && !loop_ended) {
        emit({RunEventKind::exit_requested});
        quit_loop();
    }
}

void Core::exit(int code) {
    if (loop_ended) return;
    exit_code = code;
    emit({RunEventKind::exit_requested});
    quit_loop();
}

void Core::end_of_loop() {
    loop_ended = true;
    emit({RunEventKind::exit, {}, exit_code});
    close_all_windows();
    // Only ours: fflush(nullptr) also locks stdin, which a thread blocked reading it holds.
    std::fflush(stdout);
    std::fflush(stderr);
    // Detached threads may still run; ending here skips destructors they could race with.
    std::_Exit(exit_code);
}

}  // namespace shell
