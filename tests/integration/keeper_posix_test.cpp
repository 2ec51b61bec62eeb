// Everything a child starts ends with it, with a PID namespace of its own and with the
// subreaper alone (the systems that allow no namespace): helpers of every kind, by pid and
// start time, checked from outside.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "../support/scratch.hpp"
#include "process_probe.hpp"
#include "system/pipe.hpp"
#include "system/process.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class Keeper : public ::testing::TestWithParam<bool> {};

TEST_P(Keeper, EndsEveryHelperOfTheChild) {
    const auto root =
        testing_support::scratch_path(GetParam() ? "rovarov-keeper-namespace" : "rovarov-keeper-subreaper");
    fs::remove_all(root);
    const auto app = root / "app";
    fs::create_directories(root / "markers");
    fs::copy(fs::path(ROVAROV_FIXTURES).parent_path().parent_path().parent_path() / "resources" / "app", app,
             fs::copy_options::recursive);
    fs::rename(app / "server.js", app / "reference.js");
    fs::copy_file(fs::path(ROVAROV_FIXTURES) / "helpers.js", app / "server.js");
    ::setenv("FIXTURE_MARKERS", (root / "markers").c_str(), 1);
    ::setenv("ROVAROV_TV_PORT", "0", 1);

    sys::LaunchOptions options{fs::path(ROVAROV_NODE_RUNTIME), {"server.js"}, app};
    options.own_pid_namespace = GetParam();
    auto child = sys::spawn(options);
    ASSERT_TRUE(child) << sys::describe(child.error());
    // Its output is read, so that it never waits on a full pipe.
    std::thread([out = std::move(child->stdout_read)] {
        char buffer[4096];
        while (sys::read_some(out, buffer).value_or(0) > 0) {
        }
    }).detach();
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!fs::exists(root / "markers" / "helpers") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(fs::exists(root / "markers" / "helpers"));

    const auto started = probe::descendants(child->pid);
    std::size_t helpers = 0;
    for (const auto& [pid, start] : started)
        if (read_text("/proc/" + std::to_string(pid) + "/cmdline").find("rovarov-helper-") != std::string::npos)
            ++helpers;
    EXPECT_EQ(helpers, 5u);
    if (GetParam() && read_text("/proc/self/status").find("NSpid:") != std::string::npos) {
        // Where the system allows it, the child has a pid of its own inside: NSpid lists two.
        const auto keeper = std::to_string(child->pid);
        const long server = std::stol(read_text("/proc/" + keeper + "/task/" + keeper + "/children"));
        const auto status = read_text("/proc/" + std::to_string(server) + "/status");
        std::istringstream line(status.substr(status.find("NSpid:") + 6));
        long outside = 0, inside = 0;
        line >> outside >> inside;
        EXPECT_EQ(inside, 2) << "the child, after its keeper (1)";
    }

    auto watch = sys::watch_exit(*child);
    ASSERT_TRUE(watch);
    ASSERT_TRUE(sys::terminate(*child));
    const auto status = sys::wait_for_exit(*watch);
    ASSERT_TRUE(status);
    EXPECT_EQ(sys::describe(*status), "SIGKILL") << "how the child itself ended";
    sys::reap(std::move(*watch));
    std::vector<long> left;
    for (auto until = std::chrono::steady_clock::now() + 30s;; std::this_thread::sleep_for(20ms)) {
        left.clear();
        for (const auto& [pid, start] : started)
            if (probe::is_running(pid, start)) left.push_back(pid);
        if (left.empty() || std::chrono::steady_clock::now() > until) break;
    }
    EXPECT_TRUE(left.empty()) << left.size() << " of " << started.size() << " still running";
    for (long pid : left) ::kill(static_cast<pid_t>(pid), SIGKILL);
    fs::remove_all(root);
}

// The host's other threads allocate all the time (GTK's, WebKit's): a start must not hang on a
// lock of malloc's that one of them held at the moment the keeper was made.
TEST_P(Keeper, StartsWhileOtherThreadsAllocate) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> churn;
    for (int t = 0; t < 4; ++t)
        churn.emplace_back([&stop, t] {
            std::vector<std::unique_ptr<char[]>> blocks(64);
            for (std::size_t n = 0; !stop.load(std::memory_order_relaxed); ++n)
                blocks[n % blocks.size()] = std::make_unique<char[]>(16 + (n * 37 + t) % 4096);
        });
    constexpr int starts = 200;
    std::atomic<int> ended{0};
    std::thread starter([&] {
        for (int i = 0; i < starts && !stop; ++i) {
            sys::LaunchOptions options{fs::path("/bin/true"), {}, {}};
            options.own_pid_namespace = GetParam();
            auto child = sys::spawn(options);
            if (!child) return;
            auto watch = sys::watch_exit(*child);
            if (!watch) return;
            [[maybe_unused]] auto status = sys::wait_for_exit(*watch);
            sys::reap(std::move(*watch));
            ++ended;
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (ended < starts && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
    const int by_the_bound = ended;
    stop = true;
    for (auto& thread : churn) thread.join();
    // A keeper that hangs would hang the test's caller too (it holds its output): end it.
    for (const auto& [pid, start] : probe::descendants(::getpid())) ::kill(static_cast<pid_t>(pid), SIGKILL);
    starter.join();
    EXPECT_EQ(by_the_bound, starts) << "a start hung";
}

// The end of a child is known from its keeper's report, whatever else of the host does with its
// processes meanwhile: a library that ignores SIGCHLD (the kernel then reaps the keeper itself),
// or one that waits for the keeper's pid on its own.
TEST_P(Keeper, TheEndIsReportedWhateverBecomesOfTheKeeper) {
    struct Case {
        const char* name;
        // Ends the child (it ends with its input) and does to its keeper what the case says.
        void (*meanwhile)(sys::ChildProcess& child);
    };
    const Case cases[] = {
        {"SIGCHLD ignored",
         [](sys::ChildProcess& child) {
             ::signal(SIGCHLD, SIG_IGN);
             child.stdin_write.reset();
             std::this_thread::sleep_for(300ms);  // the kernel has reaped the keeper by then
         }},
        {"reaped elsewhere",
         [](sys::ChildProcess& child) {
             child.stdin_write.reset();
             ::waitpid(static_cast<pid_t>(child.pid), nullptr, 0);
         }},
    };
    for (const auto& c : cases) {
        sys::LaunchOptions options{fs::path("/bin/sh"), {"-c", "read line; exit 5"}, {}};
        options.own_pid_namespace = GetParam();
        auto child = sys::spawn(options);
        ASSERT_TRUE(child) << c.name << ": " << sys::describe(child.error());
        auto watch = sys::watch_exit(*child);
        ASSERT_TRUE(watch) << c.name;
        c.meanwhile(*child);
        const auto status = sys::wait_for_exit(*watch);
        ::signal(SIGCHLD, SIG_DFL);
        sys::reap(std::move(*watch));
        ASSERT_TRUE(status) << c.name << ": " << sys::describe(status.error());
        EXPECT_EQ(status->code, 5u) << c.name;
        EXPECT_EQ(status->signal, 0) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, Keeper, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "PidNamespace" : "Subreaper"; });

}  // namespace
