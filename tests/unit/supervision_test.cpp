// The main window's life carried out on the window, against the recording shell: the engine's
// events as the shell reports them, and what reaches the window and the log.
#include "../support/scratch.hpp"
#include "supervision.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "messages.hpp"
#include "recording_shell.hpp"
#include "startup_diagnostics.hpp"

namespace rovarov {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view address = "http://127.0.0.1:28740/tv/";

class Supervising : public ::testing::Test {
protected:
    void SetUp() override {
        root = testing_support::scratch_path(
            "rovarov-supervision-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(root);
        shell.data_dir = root / "nl.rovarov.tv";
        ASSERT_TRUE(shell.create_window({.label = "main", .start_page = "index.html"}));
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    // The log's messages, without their stamps.
    std::vector<std::string> log() const {
        std::ifstream file(std::filesystem::path(*shell.data_dir / "startup.log"));
        std::vector<std::string> messages;
        for (std::string line; std::getline(file, line);) messages.push_back(line.substr(line.find(" } ") + 3));
        return messages;
    }
    void event(shell::RunEventKind kind, std::string label = "main") { on_engine_event(shell, {kind, label}); }
    void port() { deliver(shell, {.event = screen::Event::port, .text = std::string(address)}); }
    using Navigation = std::pair<std::string, std::string>;

    std::filesystem::path root;
    shell::testing::RecordingShell shell;
};

struct PageCase {
    shell::RunEventKind kind;
    std::string_view message;
};

class PageFailure : public Supervising, public ::testing::WithParamInterface<PageCase> {};

TEST_P(PageFailure, ShowsTheSplashWithItsMessageOnce) {
    port();
    event(GetParam().kind);
    EXPECT_EQ(log(), std::vector<std::string>{"fout: " + std::string(GetParam().message)});
    EXPECT_EQ(shell.navigations(), (std::vector<Navigation>{{"main", std::string(address)}, {"main", "index.html"}}));
    ASSERT_FALSE(shell.scripts().empty());
    EXPECT_EQ(shell.scripts().back().script, startup_error_script(GetParam().message));

    event(shell::RunEventKind::page_load_failed);
    event(shell::RunEventKind::page_load_timed_out);
    event(shell::RunEventKind::window_destroyed);
    shell.run_timers();
    EXPECT_EQ(log().size(), 1u) << "a failure shown already: late page failures and other events are no news";
    EXPECT_EQ(shell.navigations().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PageFailure,
                         ::testing::Values(PageCase{shell::RunEventKind::page_load_failed, message::page_failed},
                                           PageCase{shell::RunEventKind::page_load_timed_out,
                                                    message::page_timed_out}));

TEST_F(Supervising, AnInterfaceThatNeverCommitsEndsInTheMessageAfterTheWatch) {
    port();
    EXPECT_EQ(shell.timers(), std::vector<std::chrono::milliseconds>{screen::load_watch_bound});
    event(shell::RunEventKind::web_process_ended);
    EXPECT_EQ(log(), std::vector<std::string>{std::string(message::reloaded_line)});
    EXPECT_EQ(shell.reloads(), std::vector<std::string>{"main"});
    EXPECT_EQ(shell.run_timers(), 2u);
    EXPECT_EQ(log().back(), "fout: " + std::string(message::page_timed_out));
    EXPECT_EQ(shell.navigations().back(), (Navigation{"main", "index.html"}));
    EXPECT_EQ(shell.scripts().back().script, startup_error_script(message::page_timed_out));
}

TEST_F(Supervising, ACommittedInterfaceIsNotTimedOut) {
    port();
    event(shell::RunEventKind::page_committed);
    event(shell::RunEventKind::page_committed, "other");
    EXPECT_EQ(shell.run_timers(), 1u);
    EXPECT_TRUE(log().empty());
    EXPECT_EQ(shell.navigations().size(), 1u);
}

TEST_F(Supervising, ANewViewGoesBackToTheInterface) {
    port();
    event(shell::RunEventKind::view_replaced);
    EXPECT_EQ(log(), std::vector<std::string>{std::string(message::reloaded_line)});
    EXPECT_EQ(shell.navigations(),
              (std::vector<Navigation>{{"main", std::string(address)}, {"main", std::string(address)}}));
    EXPECT_TRUE(shell.reloads().empty());
}

TEST_F(Supervising, NoNewViewEndsTheProgramWithAFailure) {
    port();
    event(shell::RunEventKind::view_lost);
    EXPECT_EQ(log(), std::vector<std::string>{"fout: " + std::string(message::view_ended)});
    EXPECT_EQ(shell.exit_code(), 1);
}

TEST_F(Supervising, AnEngineFailureOnTheMessageShowsItAgainWithoutLoggingIt) {
    deliver(shell, {.event = screen::Event::server_ended, .text = "De lokale server is onverwacht gestopt (code 3)."});
    event(shell::RunEventKind::web_process_ended);
    event(shell::RunEventKind::view_replaced);
    EXPECT_EQ(log().size(), 1u);
    EXPECT_TRUE(shell.reloads().empty());
    ASSERT_EQ(shell.scripts().size(), 3u);
    EXPECT_EQ(shell.scripts()[2].script, shell.scripts()[0].script);
    EXPECT_EQ(shell.navigations().size(), 3u);
}

TEST_F(Supervising, OtherWindowsAndEventsAreNoNews) {
    event(shell::RunEventKind::web_process_ended, "other");
    event(shell::RunEventKind::ready, "");
    event(shell::RunEventKind::window_close_requested);
    EXPECT_TRUE(log().empty());
    EXPECT_TRUE(shell.reloads().empty());
}

}  // namespace
}  // namespace rovarov
