// The whole start-up and exit of the program against the recording shell, with real server
// processes in an installation folder laid out as users have it.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "../support/scratch.hpp"
#include "lifecycle.hpp"
#include "local_server.hpp"
#include "process_probe.hpp"
#include "recording_shell.hpp"
#include "startup_diagnostics.hpp"
#include "system/file.hpp"
#include "system/paths.hpp"

namespace rovarov {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

struct LogLine {
    std::int64_t filetime;
    std::string message;
};

// Parses startup.log strictly: every line must have the stamp, one space and the message.
std::vector<LogLine> read_log(const fs::path& file) {
    std::vector<LogLine> lines;
    const std::string text = read_file(file);
    EXPECT_TRUE(text.empty() || text.ends_with('\n'));
    static const std::regex line_format(R"(SystemTime \{ intervals: ([0-9]+) \} (.*))");
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        std::smatch match;
        EXPECT_TRUE(std::regex_match(line, match, line_format)) << line;
        if (!match.empty()) lines.push_back({std::stoll(match[1]), match[2]});
    }
    return lines;
}

std::vector<std::string> messages(const std::vector<LogLine>& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines) out.push_back(line.message);
    return out;
}

void put_env(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    ::setenv(name, value.c_str(), 1);
#endif
}

// An installation folder whose path has spaces and non-ASCII letters, with a fixture as server.js.
class Startup : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        root = testing_support::scratch_path(std::string("rovarov ") + test->test_suite_name() + "-" + test->name());
        fs::remove_all(root);
        install = root / fs::path(u8"Rovarov TV \u00fc\u00e9");
        fs::create_directories(install / "resources" / "node");
        fs::create_directories(install / "resources" / "app");
        fs::create_directories(markers());
        const auto runtime = install / "resources" / "node" / sys::executable_file_name("node");
        std::error_code error;
        fs::create_symlink(ROVAROV_NODE_RUNTIME, runtime, error);
        if (error) fs::copy_file(ROVAROV_NODE_RUNTIME, runtime);
        app.resources = install;
        app.data_dir = root / "data" / "nl.rovarov.tv";
        put_env("FIXTURE_MARKERS", sys::path_text(markers()));
        put_env("FIXTURE_FLOOD_MB", "0");
        put_env("FIXTURE_CRASH_MS", "0");
        put_env("FIXTURE_STDERR_FIRST_MB", "0");
    }
    void TearDown() override {
        if (auto* slot = app.state<LocalServerSlot>(); slot && slot->server) stop_local_server(app);
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    void use_server(const char* fixture) {
        fs::copy_file(fs::path(ROVAROV_FIXTURES) / fixture, install / "resources" / "app" / "server.js",
                      fs::copy_options::overwrite_existing);
    }
    fs::path markers() const { return root / "markers"; }
    fs::path resources() const { return install / "resources"; }
    std::vector<LogLine> log() const { return read_log(*app.data_dir / "startup.log"); }
    std::string resources_line() const { return "resources: " + sys::path_text(resources()); }

    bool wait_for_marker(const char* name, std::chrono::seconds timeout) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!fs::exists(markers() / name)) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    // Runs the start-up hook, which must succeed, and then, on this thread as the UI thread would,
    // the answer to the server's handshake once it has come.
    void start() {
        ASSERT_TRUE(on_startup(app).has_value());
        auto* slot = app.state<LocalServerSlot>();
        ASSERT_TRUE(slot);
        if (slot->server) {
            EXPECT_EQ(app.run_posted(60s), 1u);
        }
    }

    // Runs the start-up hook, which must succeed, and then returns the failure message the
    // page was sent, checking the script's form and that it came no earlier than 600 ms
    // after the failure was logged.
    std::string failed_start() {
        start();
        const auto scripts = app.wait_for_scripts(1, 30s);
        EXPECT_EQ(scripts.size(), 1u);
        if (scripts.empty()) return {};
        EXPECT_EQ(scripts[0].label, "main");
        EXPECT_TRUE(app.navigations().empty());
        auto* slot = app.state<LocalServerSlot>();
        EXPECT_TRUE(slot != nullptr && !slot->server) << "the slot is registered and empty";

        const auto lines = log();
        EXPECT_EQ(lines.size(), 2u);
        if (lines.size() != 2) return {};
        EXPECT_EQ(lines[0].message, resources_line());
        EXPECT_TRUE(lines[1].message.starts_with("fout: "));
        const std::string message = lines[1].message.substr(6);
        EXPECT_EQ(scripts[0].script, startup_error_script(message));

        const auto shown = std::chrono::duration_cast<std::chrono::nanoseconds>(scripts[0].at.time_since_epoch());
        const auto shown_filetime =
            sys::filetime_from_unix(shown.count() / 1'000'000'000, shown.count() % 1'000'000'000);
        EXPECT_GE(shown_filetime - lines[1].filetime, 600 * 10'000) << "shown too early";
        return message;
    }

    fs::path root, install;
    shell::testing::RecordingShell app;
};

TEST_F(Startup, NormalRunShowsTheServerAndEndsItAtExit) {
    use_server("announce.js");
    start();

    ASSERT_EQ(app.windows().size(), 1u);
    EXPECT_EQ(app.windows()[0].label, "main");
    EXPECT_EQ(app.windows()[0].start_page, "index.html");

    const auto lines = messages(log());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], resources_line());
    std::smatch port;
    ASSERT_TRUE(std::regex_match(lines[1], port, std::regex("lokale server op poort ([0-9]+)"))) << lines[1];

    ASSERT_EQ(app.navigations().size(), 1u);
    EXPECT_EQ(app.navigations()[0].first, "main");
    EXPECT_EQ(app.navigations()[0].second, "http://127.0.0.1:" + port[1].str() + "/tv/");
    EXPECT_TRUE(app.scripts().empty());
    // The window now keeps to the server's origin and never goes back to the splash page.
    using shell::policy::Verdict;
    EXPECT_EQ(app.page_navigates("main", {.url = "http://127.0.0.1:" + port[1].str() + "/tv/next"}), Verdict::load);
    EXPECT_EQ(app.page_navigates("main", {.url = "http://127.0.0.2:" + port[1].str() + "/tv/"}), Verdict::refuse);
    EXPECT_EQ(app.page_navigates("main", {.url = "rovarov://localhost/index.html"}), Verdict::refuse);
    EXPECT_EQ(app.decisions().size(), 3u);

    auto* slot = app.state<LocalServerSlot>();
    ASSERT_TRUE(slot && slot->server);
    const long pid = slot->server->pid;
    EXPECT_FALSE(slot->server->stdout_read) << "the output pipes went to the reading threads";
    EXPECT_FALSE(slot->server->stderr_read);

    on_run_event(app, {shell::RunEventKind::exit_requested});
    on_run_event(app, {shell::RunEventKind::window_destroyed, "main"});
    EXPECT_TRUE(slot->server) << "only the final exit event ends the server";
    on_run_event(app, {shell::RunEventKind::exit});
    EXPECT_FALSE(slot->server);
    // Ended (the host's own watcher may have reaped it before the probe could see its status).
    EXPECT_TRUE(probe::wait_for_exit(pid, 30s).has_value());
    EXPECT_EQ(app.run_posted(1s), 0u) << "an end the exit event caused is no failure";
    on_run_event(app, {shell::RunEventKind::exit});  // a second exit finds nothing to do
    EXPECT_EQ(messages(log()).size(), 2u) << "exit logs nothing";
}

struct FailureCase {
    const char* fixture;
    std::string message;
};

class StartupFailure : public Startup, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(StartupFailure, IsLoggedAndShownOnTheSplashPage) {
    use_server(GetParam().fixture);
    EXPECT_EQ(failed_start(), GetParam().message);
    on_run_event(app, {shell::RunEventKind::exit});  // nothing to end
}

INSTANTIATE_TEST_SUITE_P(
    Servers, StartupFailure,
    ::testing::Values(
        FailureCase{"error_line.js", "Lokale server: EADDRINUSE"},
        FailureCase{"invalid_port.js", "Ongeldige poort van de lokale server."},
        FailureCase{"not_utf8.js", "Lokale server: stream did not contain valid UTF-8"},
        FailureCase{
            "stderr_then_exit.js",
            "De lokale server stopte onverwacht. fout \xC3\xA9\xC3\xA9n | regel 2 | regel 3 |  | regel 5 | regel 6"}),
    [](const auto& info) {
        std::string name = info.param.fixture;
        return name.substr(0, name.find('.'));
    });

TEST_F(Startup, FirstHandshakeLineOfABurstWins) {
    use_server("error_burst_first.js");
    start();
    EXPECT_EQ(messages(log()).at(1), "lokale server op poort 3000");
    EXPECT_EQ(app.navigations().at(0).second, "http://127.0.0.1:3000/tv/");
}

TEST_F(Startup, MissingRuntime) {
    use_server("announce.js");
    fs::remove(install / "resources" / "node" / sys::executable_file_name("node"));
    const auto message = failed_start();
    EXPECT_TRUE(message.starts_with("De lokale server kon niet starten (")) << message;
    EXPECT_TRUE(message.ends_with(" (os error 2)).")) << message;
    EXPECT_FALSE(fs::exists(markers() / "started"));
}

TEST_F(Startup, MissingScriptShowsWhatTheRuntimeSaid) {
    const auto message = failed_start();
    EXPECT_TRUE(message.starts_with("De lokale server stopte onverwacht. ")) << message;
    EXPECT_NE(message.find("server.js"), std::string::npos) << message;
}

TEST_F(Startup, FloodAfterThePortNeverBlocksTheServer) {
    use_server("announce.js");
    put_env("FIXTURE_FLOOD_MB", "300");
    start();
    // 300 MiB on each stream, written synchronously: it finishes only if both are drained,
    // also past the bytes that are not UTF-8.
    EXPECT_TRUE(wait_for_marker("flooded", 300s));
}

TEST_F(Startup, StderrBeforeThePortNeverBlocksTheServer) {
    use_server("announce.js");
    put_env("FIXTURE_STDERR_FIRST_MB", "1");
    start();
    const auto lines = messages(log());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("lokale server op poort [0-9]+"))) << lines[1];
    EXPECT_EQ(app.navigations().size(), 1u);
}

#ifndef _WIN32
// Linux file names are bytes: the server starts from a folder whose name is not UTF-8, and only
// the log shows a readable form of it.
TEST_F(Startup, FolderNameThatIsNotTextStillStartsTheServer) {
    use_server("announce.js");
    const auto moved = root / "map \xff\xfe";
    fs::rename(install, moved);
    install = moved;
    app.resources = install;
    start();
    const auto lines = messages(log());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "resources: " + sys::path_text(root) + "/map \uFFFD\uFFFD/resources");
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("lokale server op poort [0-9]+"))) << lines[1];
}
#endif

TEST_F(Startup, ServerThatCrashedMeanwhileStillExitsCleanly) {
    use_server("announce.js");
    put_env("FIXTURE_CRASH_MS", "100");
    start();
    auto* slot = app.state<LocalServerSlot>();
    // Only the slot: on a loaded machine (Wine) the watcher can reap the crash and empty it before
    // this line runs, which is the very case this test is about.
    ASSERT_TRUE(slot);
    // The watcher reaps it, takes it out of the slot and hands the failure to the UI thread.
    ASSERT_EQ(app.run_posted(30s), 1u);
    EXPECT_FALSE(slot->server);
    const auto lines = messages(log());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "fout: De lokale server is onverwacht gestopt (code 3).");
    EXPECT_EQ(app.navigations().back(), (std::pair<std::string, std::string>{"main", "index.html"}));
    EXPECT_EQ(app.scripts().back().script, startup_error_script("De lokale server is onverwacht gestopt (code 3)."));
    on_run_event(app, {shell::RunEventKind::exit});
    EXPECT_EQ(messages(log()).size(), 3u) << "exit logs nothing";
}

#ifndef _WIN32
// Helpers of every kind the server starts (a child, a forked node, one in a session of its own,
// one in a process group of its own, a shell running sleep) end with it at exit.
TEST_F(Startup, EverythingTheServerStartedEndsWithItAtExit) {
    const auto app_dir = install / "resources" / "app";
    const auto reference = fs::path(ROVAROV_FIXTURES).parent_path().parent_path().parent_path() / "resources" / "app";
    fs::copy(reference, app_dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::rename(app_dir / "server.js", app_dir / "reference.js");
    use_server("helpers.js");
    start();
    ASSERT_TRUE(wait_for_marker("helpers", 60s));
    const auto started = probe::descendants(::getpid());
    std::size_t helpers = 0;
    for (const auto& [pid, start] : started) {
        std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
        const std::string text((std::istreambuf_iterator<char>(cmdline)), {});
        if (text.find("rovarov-helper-") != std::string::npos) ++helpers;
    }
    EXPECT_EQ(helpers, 5u) << "every kind of helper runs";

    on_run_event(app, {shell::RunEventKind::exit});
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    std::vector<long> left;
    do {
        std::this_thread::sleep_for(50ms);
        left.clear();
        for (const auto& [pid, start] : started)
            if (probe::is_running(pid, start)) left.push_back(pid);
    } while (!left.empty() && std::chrono::steady_clock::now() < deadline);
    EXPECT_TRUE(left.empty()) << left.size() << " of " << started.size() << " still running, first " << left[0];
    for (long pid : left) ::kill(static_cast<pid_t>(pid), SIGKILL);
}
#endif

TEST_F(Startup, ShellFailuresEndTheHook) {
    use_server("announce.js");
    app.resources = std::unexpected(shell::Error{"no resource folder"});
    auto result = on_startup(app);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().description, "no resource folder");
    EXPECT_FALSE(fs::exists(*app.data_dir / "startup.log")) << "nothing is logged";

    app.resources = install;
    app.window_error = shell::Error{"no web view runtime"};
    result = on_startup(app);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().description, "no web view runtime");
    EXPECT_EQ(messages(log()), std::vector<std::string>{resources_line()}) << "only the resources line";
    EXPECT_EQ(app.state<LocalServerSlot>(), nullptr);
    EXPECT_FALSE(fs::exists(markers() / "started")) << "no server was started";
}

TEST_F(Startup, WindowClosedDuringTheDelay) {
    use_server("error_line.js");
    app.window_closed = true;
    start();
    std::this_thread::sleep_for(startup_error_delay + 300ms);  // the display thread has given up by now
    EXPECT_TRUE(app.scripts().empty());
}

// The window answers a close while the server has not said its port yet, and the server ends.
TEST_F(Startup, ACloseDuringTheHandshakeEndsTheServer) {
    use_server("silent.js");
    ASSERT_TRUE(on_startup(app).has_value());
    auto* slot = app.state<LocalServerSlot>();
    ASSERT_TRUE(slot && slot->server) << "the slot holds the server during the handshake";
    const long pid = slot->server->pid;
    EXPECT_EQ(messages(log()), std::vector<std::string>{resources_line()});
    on_run_event(app, {shell::RunEventKind::exit});
    EXPECT_FALSE(slot->server);
    EXPECT_TRUE(probe::wait_for_exit(pid, 30s).has_value());
}

TEST_F(Startup, SilentServerIsGivenUpAfterTheBound) {
    use_server("silent.js");
    auto server = launch_local_server(resources());
    ASSERT_TRUE(server) << server.error();
    HandshakeLimits limits;
    limits.answer = 1s;
    EXPECT_EQ(read_server_port(*server, limits),
              std::unexpected(std::string("De lokale server reageerde niet op tijd.")));
    EXPECT_FALSE(server->process) << "the record was released";
}

}  // namespace
}  // namespace rovarov
