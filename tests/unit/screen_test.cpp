// What the main window shows, as a table of event sequences: the server's and the engine's
// events at every moment of the window's life, and what the program does after each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "messages.hpp"
#include "screen.hpp"

namespace rovarov {
namespace {

using namespace std::chrono_literals;
using screen::Event;
using screen::Shows;

constexpr std::string_view address = "http://127.0.0.1:28740/tv/";

// The steps as one line, in the order they are carried out.
std::string describe(const screen::Steps& steps) {
    std::string out;
    const auto add = [&](const std::string& part) { out += (out.empty() ? "" : " ") + part; };
    for (const auto& line : steps.log) add("log(" + line + ")");
    if (steps.load) add("load(" + *steps.load + ")");
    if (steps.reload) add("reload");
    if (steps.message) add(std::string(steps.to_splash ? "splash+" : "delayed+") + "message(" + *steps.message + ")");
    if (steps.watch) add("watch(" + std::to_string(*steps.watch) + ")");
    if (steps.end) add("end");
    return out;
}

std::string failed(std::string_view message) { return "log(fout: " + std::string(message) + ")"; }
std::string shown(std::string_view message) { return "splash+message(" + std::string(message) + ")"; }
const std::string reloaded = "log(" + std::string(message::reloaded_line) + ")";
const std::string loads = "load(" + std::string(address) + ")";

struct Step {
    Event event;
    std::chrono::seconds at = 0s;  // since the start
    std::string expect;            // describe() of the steps
    std::uint64_t watch = 0;       // for watch_passed
    std::string text = {};         // for the server's events; the port's is the address
};

struct Sequence {
    const char* name;
    std::vector<Step> steps;
    Shows ends;
};

const std::string server_message = "De lokale server is onverwacht gestopt (code 3).";
const std::string start_message = "Lokale server: EADDRINUSE";

const Sequence sequences[] = {
    {"TheInterfaceLoadsAndShows",
     {{Event::port, 0s, loads + " watch(1)"}, {Event::page_committed, 1s, ""}, {Event::watch_passed, 45s, "", 1}},
     Shows::interface},
    {"AFailedStartShowsItsMessageOnTheSplashAfterTheDelay",
     {{Event::start_failed, 0s, failed(start_message) + " delayed+message(" + start_message + ")", 0, start_message}},
     Shows::message},
    // A failure of the engine must not take the message away, nor bring the loading bar back.
    {"TheMessageOfAFailedStartComesBackAfterEveryEngineFailure",
     {{Event::start_failed, 0s, failed(start_message) + " delayed+message(" + start_message + ")", 0, start_message},
      {Event::content_ended, 2s, shown(start_message)},
      {Event::view_replaced, 3s, shown(start_message)},
      {Event::content_ended, 4s, shown(start_message)}},
     Shows::message},
    {"AnEngineFailureWhileTheServerStartsReloadsTheSplashAndTheStartGoesOn",
     {{Event::content_ended, 0s, reloaded + " reload"},
      {Event::view_replaced, 61s, reloaded},
      {Event::port, 62s, loads + " watch(1)"},
      {Event::page_committed, 63s, ""}},
     Shows::interface},
    // A new view starts on the splash: the interface's navigation, held or under way, is asked
    // for again.
    {"ANewViewWhileTheInterfaceLoadsLoadsItAgain",
     {{Event::port, 0s, loads + " watch(1)"},
      {Event::view_replaced, 1s, reloaded + " " + loads + " watch(2)"},
      {Event::watch_passed, 45s, "", 1},
      {Event::page_committed, 46s, ""}},
     Shows::interface},
    {"ANewViewUnderTheInterfaceLoadsItAgain",
     {{Event::port, 0s, loads + " watch(1)"},
      {Event::page_committed, 1s, ""},
      {Event::view_replaced, 100s, reloaded + " " + loads + " watch(2)"}},
     Shows::recovering},
    {"ACrashedPageIsReloadedOnceAMinute",
     {{Event::port, 0s, loads + " watch(1)"},
      {Event::page_committed, 1s, ""},
      {Event::content_ended, 10s, reloaded + " reload watch(2)"},
      {Event::page_committed, 11s, ""},
      {Event::content_ended, 69s, failed(message::view_ended) + " " + shown(message::view_ended)}},
     Shows::message},
    {"ACrashAMinuteAfterTheLastReloadIsReloadedAgain",
     {{Event::port, 0s, loads + " watch(1)"},
      {Event::content_ended, 10s, reloaded + " reload watch(2)"},
      {Event::content_ended, 71s, reloaded + " reload watch(3)"},
      {Event::page_committed, 72s, ""}},
     Shows::interface},
    // Whatever the engine reported or not: a reload that never brings its page ends in the
    // message.
    {"AReloadThatNeverCommitsEndsInTheMessage",
     {{Event::port, 0s, loads + " watch(1)"},
      {Event::content_ended, 20s, reloaded + " reload watch(2)"},
      {Event::watch_passed, 45s, "", 1},
      {Event::watch_passed, 65s, failed(message::page_timed_out) + " " + shown(message::page_timed_out), 2},
      {Event::page_committed, 66s, ""}},
     Shows::message},
    {"ALoadThatNeverCommitsEndsInTheMessage",
     {{Event::port, 0s, loads + " watch(1)"},
      {Event::watch_passed, 45s, failed(message::page_timed_out) + " " + shown(message::page_timed_out), 1}},
     Shows::message},
    {"APageFailureIsShownOnceAndLateOnesAreNoNews",
     {{Event::port, 0s, loads + " watch(1)"},
      {Event::page_failed, 1s, failed(message::page_failed) + " " + shown(message::page_failed)},
      {Event::page_timed_out, 2s, ""},
      {Event::page_failed, 3s, ""},
      {Event::page_committed, 4s, ""},
      {Event::watch_passed, 45s, "", 1}},
     Shows::message},
    {"ATimedOutPageIsShown",
     {{Event::port, 0s, loads + " watch(1)"},
      {Event::page_timed_out, 30s, failed(message::page_timed_out) + " " + shown(message::page_timed_out)}},
     Shows::message},
    {"TheServerEndingIsShownWhateverTheWindowShows",
     {{Event::port, 0s, loads + " watch(1)"},
      {Event::page_failed, 1s, failed(message::page_failed) + " " + shown(message::page_failed)},
      {Event::server_ended, 2s, failed(server_message) + " " + shown(server_message), 0, server_message},
      {Event::content_ended, 3s, shown(server_message)}},
     Shows::message},
    {"TheServerEndingWhileTheInterfaceShows",
     {{Event::port, 0s, loads + " watch(1)"},
      {Event::page_committed, 1s, ""},
      {Event::server_ended, 2s, failed(server_message) + " " + shown(server_message), 0, server_message},
      {Event::page_committed, 3s, ""}},
     Shows::message},
    {"NoNewViewEndsTheProgramWithTheReasonInTheLog",
     {{Event::port, 0s, loads + " watch(1)"},
      {Event::page_committed, 1s, ""},
      {Event::view_lost, 2s, failed(message::view_ended) + " end"}},
     Shows::message},
    {"NoNewViewWhileTheServerStarts", {{Event::view_lost, 0s, failed(message::view_ended) + " end"}}, Shows::message},
};

class Sequences : public ::testing::TestWithParam<Sequence> {};

TEST_P(Sequences, Steps) {
    const auto start = screen::Clock::now();
    screen::State state;
    int index = 0;
    for (const auto& step : GetParam().steps) {
        const std::string text = step.event == Event::port ? std::string(address) : step.text;
        const auto steps =
            screen::step(state, {.event = step.event, .text = text, .at = start + step.at, .watch = step.watch});
        EXPECT_EQ(describe(steps), step.expect) << "event " << index;
        ++index;
    }
    EXPECT_EQ(state.shows, GetParam().ends);
}

INSTANTIATE_TEST_SUITE_P(Screen, Sequences, ::testing::ValuesIn(sequences),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rovarov
