// The waiting rules of the program's navigations and scripts, as a table of engine and program
// event sequences: each event, and what the backend is to do after it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/waiting.hpp"

namespace {

namespace waiting = shell::waiting;

struct Event {
    enum Kind { navigate, reload, script, busy_script, started, committed, ended, painted, bound } kind;
    std::string text;       // the address or the script
    waiting::Steps expect;  // what the backend does next
};

waiting::Steps nothing() { return {}; }
waiting::Steps loads(std::string address, bool stop_bound = false) {
    return {.stop_bound = stop_bound, .load = std::move(address)};
}
waiting::Steps runs(std::vector<std::string> scripts) { return {.run = std::move(scripts)}; }
waiting::Steps starts_bound() { return {.start_bound = true}; }
waiting::Steps reloads() { return {.reload = true}; }

Event navigate(std::string address, waiting::Steps expect) { return {Event::navigate, std::move(address), expect}; }
Event reload(waiting::Steps expect) { return {Event::reload, {}, std::move(expect)}; }
Event script(std::string text, waiting::Steps expect) { return {Event::script, std::move(text), std::move(expect)}; }
// A script while the engine loads a document of the page's own.
Event busy_script(std::string text) { return {Event::busy_script, std::move(text), nothing()}; }
Event started() { return {Event::started, {}, nothing()}; }
Event committed() { return {Event::committed, {}, nothing()}; }
Event ended(waiting::Steps expect) { return {Event::ended, {}, std::move(expect)}; }
Event painted(waiting::Steps expect) { return {Event::painted, {}, std::move(expect)}; }
Event bound(waiting::Steps expect) { return {Event::bound, {}, std::move(expect)}; }

// The start page loaded and drawn: the window as the program usually finds it.
std::vector<Event> shown() { return {started(), committed(), ended(nothing()), painted(nothing())}; }

struct Case {
    const char* name;
    std::vector<Event> events;
};

std::vector<Event> after_shown(std::vector<Event> more) {
    auto events = shown();
    events.insert(events.end(), more.begin(), more.end());
    return events;
}

const std::vector<Case> cases = {
    {"ScriptsWaitForTheStartPage",
     {script("a", nothing()), started(), script("b", nothing()), ended(runs({"a", "b"}))}},
    {"ScriptOnAShownPageRunsAtOnce", after_shown({script("a", runs({"a"}))})},
    {"NavigationOnAShownPageLoadsAtOnce", after_shown({navigate("http://x/tv/", loads("http://x/tv/"))})},
    // The script belongs to the navigation's document, not to the page it replaces; an ending
    // before the navigation's load started is the older load's.
    {"ScriptAfterANavigationWaitsForItsDocument",
     after_shown({navigate("http://x/tv/", loads("http://x/tv/")), script("a", nothing()), ended(nothing()), started(),
                  script("b", nothing()), committed(), ended(runs({"a", "b"})), script("c", runs({"c"}))})},
    // A failed or stopped load ends the wait too: the next page is the program's to choose.
    {"AFailedLoadEndsTheWait", after_shown({navigate("http://x/tv/", loads("http://x/tv/")), script("a", nothing()),
                                            started(), ended(runs({"a"}))})},
    {"ALoadOfThePagesOwnHoldsScripts", after_shown({busy_script("a"), started(), ended(runs({"a"}))})},
    // Asked for before the start page has loaded: held until it has loaded and drawn.
    {"NavigationBeforeTheStartPageWaitsForItsFrame",
     {navigate("http://x/tv/", nothing()), script("a", nothing()), started(), ended(starts_bound()),
      painted(loads("http://x/tv/", true)), started(), ended(runs({"a"}))}},
    {"FrameBeforeTheLoadEnds",
     {painted(nothing()), navigate("http://x/tv/", nothing()), started(), ended(loads("http://x/tv/"))}},
    // A window that draws nothing (hidden) still leaves the start page, once the bound has passed.
    {"NoFrameTheBoundLeaves",
     {navigate("http://x/tv/", nothing()), started(), ended(starts_bound()), bound(loads("http://x/tv/")),
      painted(nothing())}},
    {"NavigationAfterTheLoadBeforeTheFrame",
     {started(), ended(nothing()), navigate("http://x/tv/", starts_bound()), painted(loads("http://x/tv/", true))}},
    // A later navigation replaces a held one, and the bound started once still runs for it.
    {"ALaterNavigationReplacesAHeldOne",
     {navigate("http://x/one", nothing()), started(), ended(starts_bound()), navigate("http://x/two", nothing()),
      bound(loads("http://x/two"))}},
    // While a navigation is held, the start page's own load does not count as its start.
    {"TheStartPagesLoadIsNotTheHeldOnes",
     {navigate("http://x/tv/", nothing()), script("a", nothing()), started(), committed(), ended(starts_bound()),
      script("b", nothing()), bound(loads("http://x/tv/")), started(), ended(runs({"a", "b"}))}},
    // A reload before the program's page committed goes back to that page, with its scripts.
    {"ReloadOfAnUncommittedNavigationAsksForItAgain",
     after_shown({navigate("http://x/tv/", loads("http://x/tv/")), started(), script("a", nothing()),
                  reload(loads("http://x/tv/")), started(), committed(), ended(runs({"a"}))})},
    {"ReloadOfACommittedPageReloads",
     after_shown({navigate("http://x/tv/", loads("http://x/tv/")), started(), committed(), ended(nothing()),
                  reload(reloads()), script("a", nothing()), started(), ended(runs({"a"})), reload(reloads())})},
    {"ReloadWhileANavigationIsHeldReloadsTheStartPage",
     {navigate("http://x/tv/", nothing()), reload(reloads()), started(), ended(starts_bound()),
      painted(loads("http://x/tv/", true))}},
};

void expect_steps(const waiting::Steps& got, const waiting::Steps& want) {
    EXPECT_EQ(got.stop_bound, want.stop_bound);
    EXPECT_EQ(got.start_bound, want.start_bound);
    EXPECT_EQ(got.load, want.load);
    EXPECT_EQ(got.reload, want.reload);
    EXPECT_EQ(got.run, want.run);
}

class Waiting : public ::testing::TestWithParam<Case> {};

TEST_P(Waiting, SaysWhatTheBackendDoes) {
    waiting::State state;
    int index = 0;
    for (const auto& event : GetParam().events) {
        SCOPED_TRACE("event " + std::to_string(index++));
        waiting::Steps got;
        switch (event.kind) {
            case Event::navigate: got = waiting::navigate(state, event.text); break;
            case Event::reload: got = waiting::reload(state); break;
            case Event::script: got = waiting::script(state, event.text, false); break;
            case Event::busy_script: got = waiting::script(state, event.text, true); break;
            case Event::started: waiting::load_started(state); break;
            case Event::committed: waiting::load_committed(state); break;
            case Event::ended: got = waiting::load_ended(state); break;
            case Event::painted: got = waiting::start_page_painted(state); break;
            case Event::bound: got = waiting::bound_passed(state); break;
        }
        expect_steps(got, event.expect);
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, Waiting, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
