// The program's answer to failures after start-up, against the recording shell.
#include "../support/scratch.hpp"
#include "supervision.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "recording_shell.hpp"
#include "startup_diagnostics.hpp"

namespace rovarov {
namespace {

using namespace std::chrono_literals;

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
    void event(shell::RunEventKind kind) { on_engine_failure(shell, {kind, "main"}); }

    std::filesystem::path root;
    shell::testing::RecordingShell shell;
};

struct PageCase {
    shell::RunEventKind kind;
    std::string_view message;
};

class PageFailure : public Supervising, public ::testing::WithParamInterface<PageCase> {};

TEST_P(PageFailure, ShowsTheSplashWithItsMessageOnce) {
    event(GetParam().kind);
    EXPECT_EQ(log(), std::vector<std::string>{"fout: " + std::string(GetParam().message)});
    ASSERT_EQ(shell.navigations().size(), 1u);
    EXPECT_EQ(shell.navigations().back(), (std::pair<std::string, std::string>{"main", "index.html"}));
    EXPECT_EQ(shell.scripts().back().script, startup_error_script(GetParam().message));

    event(shell::RunEventKind::page_load_failed);
    event(shell::RunEventKind::page_load_timed_out);
    event(shell::RunEventKind::window_destroyed);
    EXPECT_EQ(log().size(), 1u) << "a failure shown already: late page failures and other events are no news";
    EXPECT_EQ(shell.navigations().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PageFailure,
                         ::testing::Values(PageCase{shell::RunEventKind::page_load_failed, message::page_failed},
                                           PageCase{shell::RunEventKind::page_load_timed_out,
                                                    message::page_timed_out}));

TEST_F(Supervising, TheServerEndingAfterAPageFailureIsShownToo) {
    event(shell::RunEventKind::page_load_failed);
    show_failure(shell, "De lokale server is onverwacht gestopt (code 3).");
    EXPECT_EQ(log().back(), "fout: De lokale server is onverwacht gestopt (code 3).");
    EXPECT_EQ(shell.scripts().back().script, startup_error_script("De lokale server is onverwacht gestopt (code 3)."));
}

TEST_F(Supervising, ACrashedPageIsReloadedOnceAMinute) {
    event(shell::RunEventKind::web_process_ended);
    EXPECT_EQ(log(), std::vector<std::string>{std::string(message::reloaded_line)});
    EXPECT_EQ(shell.reloads(), std::vector<std::string>{"main"});
    EXPECT_TRUE(shell.navigations().empty());

    event(shell::RunEventKind::web_process_ended);  // again within the minute
    EXPECT_EQ(log().back(), "fout: " + std::string(message::view_ended));
    EXPECT_EQ(shell.reloads().size(), 1u) << "no second reload";
    EXPECT_EQ(shell.scripts().back().script, startup_error_script(message::view_ended));
}

TEST_F(Supervising, ReloadWindow) {
    Supervision state;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(reload_after_crash(state, start));
    EXPECT_FALSE(reload_after_crash(state, start + reload_window - 1s));
    EXPECT_TRUE(reload_after_crash(state, start + reload_window + 1s)) << "a minute later: reloaded again";
}

TEST_F(Supervising, ACrashOnTheSplashShowsItsMessageAgainWithoutLoggingIt) {
    show_failure(shell, "De lokale server is onverwacht gestopt (code 3).");
    event(shell::RunEventKind::web_process_ended);
    EXPECT_EQ(log().size(), 1u);
    EXPECT_TRUE(shell.reloads().empty());
    ASSERT_EQ(shell.scripts().size(), 2u);
    EXPECT_EQ(shell.scripts()[1].script, shell.scripts()[0].script);
}

}  // namespace
}  // namespace rovarov
