// What the window policy adds to a start: the decision the engine's navigation events ask for,
// the check of an address before it is handed out, and the sandbox probe the program runs once
// before its first web process (a fork of a process with GTK and WebKit loaded, whose child asks
// for new namespaces), beside a bare fork of the same process. Run by hand:
//   build/bench/bench-tools/policy_bench   (on a display, as the program needs one)
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "backend.hpp"
#include "shell/policy.hpp"

namespace {

using namespace shell::policy;

WindowState app_window() {
    WindowState window;
    window.built_in_origin = "rovarov://localhost/";
    program_navigated(window, "http://127.0.0.1:43117/tv/");
    return window;
}

// What a start and the first minutes ask: the program's own pages, the page's other origins,
// a mail link, the built-in page from history, another scheme.
constexpr std::array requests = {
    Request{"http://127.0.0.1:43117/tv/", false, false, false},
    Request{"http://127.0.0.1:43117/tv/kanaal/3?tijd=20:30", true, false, false},
    Request{"https://example.org/programma", true, false, false},
    Request{"mailto:someone@example.org?subject=hi", true, false, false},
    Request{"rovarov://localhost/index.html", false, false, false},
    Request{"ms-settings:display", true, false, false},
    Request{"http://127.0.0.2:9/popup", true, false, true},
};

void decision(benchmark::State& state) {
    const auto window = app_window();
    for (auto _ : state)
        for (const auto& request : requests) benchmark::DoNotOptimize(decide(window, request));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(requests.size()));
}
BENCHMARK(decision);

void address_check(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(external_address("mailto:someone@example.org?subject=hi&body=a%20b"));
}
BENCHMARK(address_check);

// The whole of what the program does for the sandbox before its first web process, in a process
// as large as the program's at that moment (GTK initialised, the web context made).
void sandbox_probe(benchmark::State& state) {
    WebKitWebContext* context = webkit_web_context_get_default();
    for (auto _ : state) shell::gtk::enable_sandbox_where_possible(context);
}
BENCHMARK(sandbox_probe)->Unit(benchmark::kMillisecond);

// Beside it, the same process's bare fork and wait: how much of the probe is the fork itself.
void fork_alone(benchmark::State& state) {
    for (auto _ : state) {
        const pid_t child = ::fork();
        if (child == 0) ::_exit(0);
        int status = 0;
        while (child > 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
}
BENCHMARK(fork_alone)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) return 2;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
