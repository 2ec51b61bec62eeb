// The shell's contract, on its public interface, against the real backend of this build: the
// GTK one with WebKitGTK under a virtual display, the Win32 one under Wine with the WebView2 test
// engine. Every case starts the contract host (host.cpp) as a process of its own, since a running
// application ends its process, and checks from outside: its run events and results, its exit
// status, and what the pages asked of the test's server or (test engine) of the engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "loopback_server.hpp"
#include "platform.hpp"
#include "system/pipe.hpp"
#include "system/process.hpp"

namespace contract {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous: a cold web engine on a busy machine, or Wine starting its services.
constexpr auto bound = 90s;

class Contract : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "." + test->name();
        std::replace(name.begin(), name.end(), '/', '-');
        folder = fs::path(CONTRACT_WORK) / name;
        fs::remove_all(folder);
        fs::create_directories(folder);
        prepare_environment(folder);
    }

    void TearDown() override {
        if (host && !ended()) [[maybe_unused]]
            auto stopped = sys::terminate(*host);
        if (waiter.joinable()) waiter.join();
        if (reader.joinable()) reader.join();
        if (errors.joinable()) errors.join();
        if (::testing::Test::HasFailure()) {
            std::printf("host's standard output:\n");
            for (const auto& line : lines()) std::printf("  %s\n", line.c_str());
            std::printf("host's standard error:\n%s\n", error_text.c_str());
            std::printf("scripts run:\n");
            for (const auto& run : runs())
                std::printf("  %s #%d in %s\n", run.token.c_str(), run.n, run.document.c_str());
        } else {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    }

    void start(std::vector<std::string> options = {}) {
        std::vector<sys::NativeString> arguments{sys::native_string(std::to_string(server.port()))};
        for (const auto& option : options) arguments.push_back(sys::native_string(option));
        sys::LaunchOptions launch{host_program(), arguments, folder};
        // In the machine's PID namespace, as a user starts a program: WebKit's bubblewrap
        // launcher reads /proc/<pid>/ns of each sandbox it starts, by the pid it sees itself.
        launch.own_pid_namespace = false;
        auto started = sys::spawn(launch);
        ASSERT_TRUE(started) << sys::describe(started.error());
        host = std::move(*started);
        auto watch = sys::watch_exit(*host);
        ASSERT_TRUE(watch) << sys::describe(watch.error());
        waiter = std::thread([this, watch = std::move(*watch)]() mutable {
            auto status = sys::wait_for_exit(watch);
            {
                std::lock_guard lock(mutex);
                exit_status = status ? std::optional(*status) : std::optional(sys::ExitStatus{999, 0});
            }
            changed.notify_all();
            sys::reap(std::move(watch));
        });
        // Wine's helper processes may inherit the host's streams and hold them open after it ended:
        // each reader stops at the end of its stream or once the host has ended.
        reader = std::thread([this] { drain(host->stdout_read, true); });
        errors = std::thread([this] { drain(host->stderr_read, false); });
    }

    void drain(const sys::UniqueHandle& pipe, bool is_output) {
        std::array<char, 4096> buffer;
        std::string partial;
        for (;;) {
            auto n = sys::read_some(pipe, buffer, std::chrono::steady_clock::now() + 200ms);
            if (n && *n > 0) {
                std::lock_guard lock(mutex);
                if (!is_output) {
                    error_text.append(buffer.data(), *n);
                    continue;
                }
                partial.append(buffer.data(), *n);
                for (auto end = partial.find('\n'); end != std::string::npos; end = partial.find('\n')) {
                    std::string line = partial.substr(0, end);
                    if (line.ends_with('\r')) line.pop_back();
                    output.push_back(std::move(line));
                    partial.erase(0, end + 1);
                }
                changed.notify_all();
                continue;
            }
            if (!n && n.error().timed_out && !ended()) continue;
            return;
        }
    }

    bool ended() {
        std::lock_guard lock(mutex);
        return exit_status.has_value();
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex);
        return output;
    }
    bool has_line(const std::string& line) {
        const auto all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    // Waits for the host to have said `line` `times` times, or to end without.
    bool wait_line(const std::string& line, long times = 1) {
        std::unique_lock lock(mutex);
        const auto said = [&] { return std::count(output.begin(), output.end(), line) >= times; };
        changed.wait_for(lock, bound, [&] { return said() || exit_status.has_value(); });
        return said();
    }
    // The line that starts with `prefix`, once the host said one.
    std::string wait_prefix(const std::string& prefix) {
        std::string found;
        std::unique_lock lock(mutex);
        changed.wait_for(lock, bound, [&] {
            for (const auto& line : output)
                if (line.starts_with(prefix)) found = line;
            return !found.empty() || exit_status.has_value();
        });
        return found;
    }
    std::vector<std::string> events() {
        std::vector<std::string> found;
        for (const auto& line : lines())
            if (line.starts_with("event ")) found.push_back(line);
        return found;
    }
    void send(const std::string& command) { write_line(host->stdin_write, command); }

    // The host's exit status once it ended, within the bound, and all it wrote before.
    std::optional<std::uint32_t> exit_code() {
        {
            std::unique_lock lock(mutex);
            changed.wait_for(lock, bound, [&] { return exit_status.has_value(); });
            if (!exit_status) return std::nullopt;
        }
        if (reader.joinable()) reader.join();
        if (errors.joinable()) errors.join();
        std::lock_guard lock(mutex);
        return exit_status->code;
    }

    std::vector<ScriptRun> runs() { return script_runs(server, folder); }
    // The run of the script with this token, once it ran.
    std::optional<ScriptRun> wait_run(const std::string& token) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < deadline && !ended()) {
            for (const auto& run : runs())
                if (run.token == token) return run;
            std::this_thread::sleep_for(100ms);
        }
        for (const auto& run : runs())
            if (run.token == token) return run;
        return std::nullopt;
    }
    std::size_t requests_of(const LoopbackServer& of, const std::string& target) {
        const auto all = of.requests();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), target));
    }

    // Up and showing its start page: a script asked now runs there once it has loaded.
    void start_and_load_the_start_page(std::vector<std::string> options = {}) {
        start(std::move(options));
        ASSERT_TRUE(wait_line("event ready - 0"));
        send("script main start");
        const auto run = wait_run("start");
        ASSERT_TRUE(run) << "a script asked before the start page had loaded never ran";
        EXPECT_EQ(run->document, "/index.html");
    }
    // Navigates the main window to the test server's `path` and waits until the page is asked
    // for: from then on its document is on its way, and scripts wait for it.
    void navigate_to(const std::string& path) {
        send("navigate main " + server.base() + path);
        ASSERT_TRUE(server.wait_for([&](const auto& r) { return std::count(r.begin(), r.end(), path) > 0; }, bound))
            << path << " was never asked for";
    }
    // Closing the last window as its user would ends the program with status 0.
    void close_and_expect_clean_exit() {
        send("close main");
        EXPECT_EQ(exit_code(), 0u);
    }

    fs::path folder;
    LoopbackServer server;
    std::optional<sys::ChildProcess> host;
    std::thread waiter, reader, errors;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> output;
    std::string error_text;
    std::optional<sys::ExitStatus> exit_status;
};

// The start-up hook, the windows, and the end of the loop once the last window is gone.

TEST_F(Contract, HookRunsOnceBeforeReadyAndTheLastWindowEndsTheLoop) {
    start({"hook-window=second"});
    ASSERT_TRUE(wait_line("event ready - 0"));
    const auto said = lines();
    ASSERT_GE(said.size(), 3u);
    EXPECT_EQ(said[0], "hook");
    EXPECT_EQ(said[1], "result create ok") << "a window made in the hook";
    EXPECT_EQ(said[2], "event ready - 0");

    // Closing one of two windows ends nothing else.
    send("close second");
    ASSERT_TRUE(wait_line("event window_destroyed second 0"));
    // A window that is gone takes no more scripts, from any thread.
    send("script second gone");
    EXPECT_TRUE(wait_prefix("result script ").starts_with("result script error "));
    send("create third");
    ASSERT_TRUE(wait_line("result create ok", 2));
    send("close third");
    ASSERT_TRUE(wait_line("event window_destroyed third 0"));
    close_and_expect_clean_exit();

    const std::vector<std::string> expected{
        "event ready - 0",
        "event window_close_requested second 0",
        "event window_destroyed second 0",
        "event window_close_requested third 0",
        "event window_destroyed third 0",
        "event window_close_requested main 0",
        "event window_destroyed main 0",
        "event exit_requested - 0",
        "event exit - 0",
    };
    EXPECT_EQ(events(), expected);
    const auto all = lines();
    EXPECT_EQ(std::count(all.begin(), all.end(), "hook"), 1);
    // Once the loop has ended, a task is refused rather than dropped unseen.
    EXPECT_TRUE(wait_prefix("result post-after-exit ").starts_with("result post-after-exit error "));
}

TEST_F(Contract, FailingHookEndsTheProcessWithoutReady) {
    start({"hook=fail"});
    EXPECT_EQ(exit_code(), 1u);
    EXPECT_TRUE(has_line("hook"));
    EXPECT_TRUE(events().empty()) << "no run event after a failed start-up";
}

// The end of the loop must not wait for the C library's lock on stdin, which a thread blocked
// reading it holds (glibc's fflush(nullptr) takes it, seen as a host that never ended).
TEST_F(Contract, TheProcessEndsWhileAThreadReadsStandardInput) {
    start({"input=stdio"});
    ASSERT_TRUE(wait_line("event ready - 0"));
    close_and_expect_clean_exit();
    EXPECT_TRUE(has_line("event exit - 0"));
}

TEST_F(Contract, CallsOnWindowsThatDoNotExistFail) {
    start();
    ASSERT_TRUE(wait_line("event ready - 0"));
    send("misuse main");
    for (const char* call : {"navigate-unknown", "reload-unknown", "script-unknown", "create-existing"})
        EXPECT_TRUE(
            wait_prefix(std::string("result ") + call + " ").starts_with(std::string("result ") + call + " error "))
            << call;
    close_and_expect_clean_exit();
}

// Navigation, reloading and scripts.

TEST_F(Contract, NavigateShowsThePageAndScriptsRunThere) {
    start_and_load_the_start_page();
    navigate_to("/page/first");
    send("script-ui main first");
    const auto run = wait_run("first");
    ASSERT_TRUE(run);
    EXPECT_EQ(run->document, "/page/first");
    EXPECT_EQ(run->n, 1);
    EXPECT_EQ(requests_of(server, "/page/first"), 1u);
    close_and_expect_clean_exit();
}

// A navigation asked for before the start page has loaded waits for it; a script asked for after
// it waits for the page it brings, not the start page.
TEST_F(Contract, ScriptAfterANavigationFromTheHookRunsInThatDocument) {
    // Both asked before the start page has loaded: the script belongs to the page navigated to.
    start({"hook-navigate=" + server.base() + "/page/early", "hook-script=early"});
    ASSERT_TRUE(wait_line("event ready - 0"));
    const auto run = wait_run("early");
    ASSERT_TRUE(run);
    EXPECT_EQ(run->document, "/page/early");
    close_and_expect_clean_exit();
}

TEST_F(Contract, ScriptFromAnotherThreadWhileTheDocumentLoadsRunsInIt) {
    start_and_load_the_start_page();
    send("navigate main " + server.base() + "/hold/slow");
    ASSERT_TRUE(wait_line("result navigate ok"));
    ASSERT_TRUE(server.wait_for([](const auto& r) { return std::count(r.begin(), r.end(), "/hold/slow") > 0; }, bound));
    // The document is on its way, not yet here.
    send("script main slow");
    ASSERT_TRUE(wait_line("result script ok"));
    server.release("slow");
    const auto run = wait_run("slow");
    ASSERT_TRUE(run);
    EXPECT_EQ(run->document, "/hold/slow");
    close_and_expect_clean_exit();
}

TEST_F(Contract, ScriptsFromAnotherThreadRunInTheOrderAsked) {
    start_and_load_the_start_page();
    navigate_to("/page/order");
    send("scripts main a,b,c,d,e");
    ASSERT_TRUE(wait_line("result scripts ok"));
    std::vector<int> places;
    for (const char* token : {"a", "b", "c", "d", "e"}) {
        const auto run = wait_run(token);
        ASSERT_TRUE(run) << token;
        EXPECT_EQ(run->document, "/page/order");
        places.push_back(run->n);
    }
    EXPECT_EQ(places, (std::vector<int>{1, 2, 3, 4, 5}));
    close_and_expect_clean_exit();
}

TEST_F(Contract, ReloadShowsThePageAgainInANewDocument) {
    start_and_load_the_start_page();
    navigate_to("/page/again");
    send("script-ui main before");
    ASSERT_TRUE(wait_run("before"));
    send("reload main");
    ASSERT_TRUE(wait_line("result reload ok"));
    ASSERT_TRUE(
        server.wait_for([](const auto& r) { return std::count(r.begin(), r.end(), "/page/again") == 2; }, bound));
    send("script-ui main after");
    const auto run = wait_run("after");
    ASSERT_TRUE(run);
    EXPECT_EQ(run->document, "/page/again");
    EXPECT_EQ(run->n, 1) << "the first script of the reloaded document";
    close_and_expect_clean_exit();
}

TEST_F(Contract, PostedTasksRunInOrderAndAtOnceOnTheUiThread) {
    start();
    ASSERT_TRUE(wait_line("event ready - 0"));
    send("post-order main 500");
    EXPECT_TRUE(wait_line("result post-order ok")) << wait_prefix("result post-order ");
    send("post-inline main");
    EXPECT_TRUE(wait_line("result post-inline ok")) << wait_prefix("result post-inline ");
    close_and_expect_clean_exit();
}

// The window policy, as the engine applies it to a page's own requests without a user gesture.

struct PageAskCase {
    const char* name;
    Ask ask;
    bool other_origin;
    bool loads;
};

class PageAsks : public Contract, public ::testing::WithParamInterface<PageAskCase> {};

TEST_P(PageAsks, Verdict) {
    const auto& row = GetParam();
    LoopbackServer other;
    const auto& target_server = row.other_origin ? other : server;
    const std::string target = "/page/target";
    arrange_page_ask(row.ask, target_server.base() + target);
    start_and_load_the_start_page();
    const std::string what = row.ask == Ask::navigation ? "navigation" : "new-window";
    send("navigate main " + server.base() + "/asks/" + what + "?to=" + target_server.base() + target);
    std::optional<bool> loaded;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!loaded && std::chrono::steady_clock::now() < deadline) {
        std::vector<std::string> hits;
        for (const auto& r : target_server.requests())
            if (r == target) hits.push_back(r);
        loaded = page_ask_loaded(row.ask, target_server.base() + target, hits, runs(), folder);
        if (!loaded) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(loaded.has_value()) << "the page's request was never decided";
    EXPECT_EQ(*loaded, row.loads);
    close_and_expect_clean_exit();
    if (!row.loads) {
        EXPECT_EQ(requests_of(target_server, target), 0u) << "a refused address was still asked for";
    }
}

INSTANTIATE_TEST_SUITE_P(Contract, PageAsks,
                         ::testing::Values(PageAskCase{"SameOriginNavigationLoads", Ask::navigation, false, true},
                                           PageAskCase{"OtherOriginNavigationIsRefused", Ask::navigation, true, false},
                                           PageAskCase{"NewWindowIsRefused", Ask::new_window, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The engine's failures, as run events of the window.

TEST_F(Contract, DeadPortFailsThePageLoad) {
    start_and_load_the_start_page();
    send("navigate main http://127.0.0.1:" + std::to_string(dead_port()) + "/");
    EXPECT_TRUE(wait_line("event page_load_failed main 0"));
    close_and_expect_clean_exit();
}

TEST_F(Contract, EndedWebProcessIsReportedAndReloadBringsThePageBack) {
    arrange_web_process_end();
    start_and_load_the_start_page();
    navigate_to("/page/crash");
    send("script-ui main alive");
    ASSERT_TRUE(wait_run("alive"));
    provoke_web_process_end(host->pid);
    ASSERT_TRUE(wait_line("event web_process_ended main 0"));
    send("reload main");
    EXPECT_TRUE(
        server.wait_for([](const auto& r) { return std::count(r.begin(), r.end(), "/page/crash") == 2; }, bound));
    close_and_expect_clean_exit();
}

// A page that loops for good is found without any input, as an ended one is, and the reload
// brings it back (here to loop again).
TEST_F(Contract, PageInAnEndlessLoopIsReportedWithoutInput) {
    arrange_endless_loop();
    start_and_load_the_start_page();
    navigate_to("/loop/endless");
    ASSERT_TRUE(wait_line("event web_process_ended main 0"));
    send("reload main");
    EXPECT_TRUE(
        server.wait_for([](const auto& r) { return std::count(r.begin(), r.end(), "/loop/endless") == 2; }, bound));
    close_and_expect_clean_exit();
}

// The program's navigation answered so that its page does not load: failed at once, not after
// the bound of a page that never comes.
struct NotLoadedCase {
    const char* name;
    const char* path;  // on the test's server; {other} is another origin's address
};

class PageDoesNotLoad : public Contract, public ::testing::WithParamInterface<NotLoadedCase> {};

TEST_P(PageDoesNotLoad, FailsThePageLoad) {
    LoopbackServer other;
    std::string path = GetParam().path;
    if (const auto at = path.find("{other}"); at != std::string::npos) path.replace(at, 7, other.base());
    start_and_load_the_start_page();
    navigate_to(path);
    EXPECT_TRUE(wait_line("event page_load_failed main 0"));
    for (const auto& event : events()) EXPECT_FALSE(event.starts_with("event page_load_timed_out")) << event;
    close_and_expect_clean_exit();
    EXPECT_EQ(requests_of(other, "/page/away"), 0u) << "the window went to the other origin";
}

INSTANTIATE_TEST_SUITE_P(Contract, PageDoesNotLoad,
                         ::testing::Values(NotLoadedCase{"ServerError", "/status/500"},
                                           NotLoadedCase{"NotFound", "/status/404"},
                                           // The window policy refuses a redirect off the app's origin.
                                           NotLoadedCase{"RedirectToAnotherOrigin", "/redirect?to={other}/page/away"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each replacement web process starts too, whatever pid it gets: WebKit's bubblewrap sandbox
// looks its child up in /proc by the pid it sees, so a host in a PID namespace /proc does not
// show would lose the replacement whose pid the machine has not given out.
TEST_F(Contract, EveryReplacementWebProcessStarts) {
#ifdef _WIN32
    GTEST_SKIP() << "the test engine ends its render process once";
#endif
    start_and_load_the_start_page();
    navigate_to("/page/crash");
    for (long round = 1; round <= 6; ++round) {
        send("script-ui main alive" + std::to_string(round));
        ASSERT_TRUE(wait_run("alive" + std::to_string(round))) << "round " << round;
        provoke_web_process_end(host->pid);
        ASSERT_TRUE(wait_line("event web_process_ended main 0", round)) << "round " << round;
        send("reload main");
        ASSERT_TRUE(server.wait_for(
            [&](const auto& r) { return std::count(r.begin(), r.end(), "/page/crash") == round + 1; }, bound))
            << "round " << round << "; standard error: " << [&] {
                   std::lock_guard lock(mutex);
                   return error_text;
               }();
    }
    close_and_expect_clean_exit();
}

}  // namespace
}  // namespace contract
