// The judgement of the program's own navigation, as a table of engine event sequences: each
// event, and what the judgement says to it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/load.hpp"

namespace {

using shell::load::Ending;
using shell::load::Verdict;

struct Step {
    enum Kind { program, started, completed, retry_bound, process_failed, redirect_refused } kind;
    std::uint64_t id = 0;
    Ending ending = Ending::success;
    Verdict verdict = Verdict::none;  // for completed and retry_bound
    bool report = false;              // for process_failed
};

Step program() { return {Step::program}; }
Step started(std::uint64_t id) { return {Step::started, id}; }
Step completed(std::uint64_t id, Ending ending, Verdict verdict) { return {Step::completed, id, ending, verdict}; }
Step retry_bound(Verdict verdict) { return {Step::retry_bound, 0, Ending::success, verdict}; }
Step process_failed(bool report) { return {Step::process_failed, 0, Ending::success, Verdict::none, report}; }
Step redirect_refused(std::uint64_t id) { return {Step::redirect_refused, id}; }

struct Case {
    const char* name;
    std::vector<Step> steps;
};

const Case cases[] = {
    {"Loads", {program(), started(1), completed(1, Ending::success, Verdict::loaded)}},
    {"Fails", {program(), started(1), completed(1, Ending::failed, Verdict::failed)}},
    {"CancelledIsNoFailure", {program(), started(1), completed(1, Ending::cancelled, Verdict::dropped)}},
    // The engine's retry of an aborted navigation (WebView2Feedback #3292).
    {"AbortedThenRetried",
     {program(), started(4), completed(4, Ending::aborted, Verdict::wait),
      completed(4, Ending::success, Verdict::loaded), retry_bound(Verdict::none)}},
    {"AbortedForGood",
     {program(), started(4), completed(4, Ending::aborted, Verdict::wait), retry_bound(Verdict::failed)}},
    {"AbortedThenFailed",
     {program(), started(4), completed(4, Ending::aborted, Verdict::wait),
      completed(4, Ending::failed, Verdict::failed), retry_bound(Verdict::none)}},
    // A page's refused navigation completes as cancelled, while the program's is under way.
    {"RefusedNavigationOfThePage",
     {program(), started(2), completed(3, Ending::cancelled, Verdict::none),
      completed(2, Ending::success, Verdict::loaded)}},
    // A download link in the interface: the page's navigation ends aborted (WebView2Feedback #4417).
    {"DownloadFromThePage",
     {program(), started(1), completed(1, Ending::success, Verdict::loaded),
      completed(2, Ending::aborted, Verdict::none), retry_bound(Verdict::none)}},
    // A pop-up handled without a new view completes as failed (WebView2Feedback #5257).
    {"PopUpTurnedAway",
     {program(), started(1), completed(1, Ending::success, Verdict::loaded),
      completed(7, Ending::failed, Verdict::none)}},
    // Before its start is known, nothing completes the program's navigation.
    {"CompletionBeforeItsStart",
     {program(), completed(1, Ending::failed, Verdict::none), started(2),
      completed(2, Ending::success, Verdict::loaded)}},
    // A newer navigation of the program replaces the older: the older's ending no longer counts.
    {"ReplacedByTheProgram",
     {program(), started(1), program(), completed(1, Ending::cancelled, Verdict::none), started(2),
      completed(1, Ending::failed, Verdict::none), completed(2, Ending::success, Verdict::loaded)}},
    // The program's navigation redirected off its origin: the policy refuses the redirect, the engine
    // ends the navigation as cancelled, and the page did not load.
    {"RedirectRefused", {program(), started(3), redirect_refused(3), completed(3, Ending::cancelled, Verdict::failed)}},
    {"RedirectRefusedThenAborted",
     {program(), started(3), redirect_refused(3), completed(3, Ending::aborted, Verdict::failed),
      retry_bound(Verdict::none)}},
    // A redirect of the page's own navigation is refused as any of its navigations is: no failure.
    {"RedirectOfThePageRefused",
     {program(), started(1), completed(1, Ending::success, Verdict::loaded), redirect_refused(5),
      completed(5, Ending::cancelled, Verdict::none)}},
    {"RedirectRefusedBeforeANewNavigationOfTheProgram",
     {program(), started(1), redirect_refused(1), program(), completed(1, Ending::cancelled, Verdict::none), started(2),
      completed(2, Ending::success, Verdict::loaded)}},
    {"OnlyOnce",
     {program(), started(1), completed(1, Ending::success, Verdict::loaded),
      completed(1, Ending::failed, Verdict::none)}},
    {"NothingAsked", {completed(1, Ending::failed, Verdict::none), retry_bound(Verdict::none)}},
    // A hung page is reported every few seconds while it stays hung: one report until it loads again.
    {"OneHangOneReport",
     {program(), started(1), completed(1, Ending::success, Verdict::loaded), process_failed(true),
      process_failed(false), process_failed(false), program(), process_failed(false), started(2),
      completed(2, Ending::success, Verdict::loaded), process_failed(true)}},
    {"NoRecoveryWithoutALoad",
     {program(), started(1), completed(1, Ending::success, Verdict::loaded), process_failed(true), program(),
      started(2), completed(2, Ending::failed, Verdict::failed), process_failed(false)}},
};

class LoadJudgement : public ::testing::TestWithParam<Case> {};

TEST_P(LoadJudgement, SaysWhatEachEventMeans) {
    shell::load::State state;
    int index = 0;
    for (const auto& step : GetParam().steps) {
        SCOPED_TRACE("step " + std::to_string(index++));
        switch (step.kind) {
            case Step::program: shell::load::program_navigated(state); break;
            case Step::started: shell::load::started(state, step.id); break;
            case Step::completed: EXPECT_EQ(shell::load::completed(state, step.id, step.ending), step.verdict); break;
            case Step::retry_bound: EXPECT_EQ(shell::load::retry_bound_passed(state), step.verdict); break;
            case Step::process_failed: EXPECT_EQ(shell::load::process_failed(state), step.report); break;
            case Step::redirect_refused: shell::load::redirect_refused(state, step.id); break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, LoadJudgement, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Which failed loads are the page failing, for both engines' built-in origins.
struct Failure {
    const char* address;
    const char* built_in_origin;
    Ending ending;
    int http_status;
    bool failure;
};

TEST(LoadJudgement, WhichFailedLoadIsAFailure) {
    const Failure rows[] = {
        {"http://127.0.0.1:8000/tv/", "rovarov://localhost/", Ending::failed, 0, true},
        {"https://127.0.0.1:8000/tv/", "rovarov://localhost/", Ending::failed, 0, true},
        {"http://127.0.0.1:8000/tv/", "rovarov://localhost/", Ending::cancelled, 0, false},
        {"http://127.0.0.1:8000/tv/", "rovarov://localhost/", Ending::aborted, 0, false},  // may still load
        {"http://127.0.0.1:8000/tv/", "rovarov://localhost/", Ending::refused, 0, true},
        {"rovarov://localhost/index.html", "rovarov://localhost/", Ending::refused, 0, false},
        {"http://127.0.0.1:8000/tv/", "rovarov://localhost/", Ending::success, 200, false},
        {"http://127.0.0.1:8000/tv/", "rovarov://localhost/", Ending::success, 399, false},
        {"http://127.0.0.1:8000/tv/", "rovarov://localhost/", Ending::success, 401, true},
        {"http://127.0.0.1:8000/tv/", "rovarov://localhost/", Ending::success, 503, true},
        {"rovarov://localhost/index.html", "rovarov://localhost/", Ending::failed, 0, false},
        {"http://rovarov.localhost/index.html", "http://rovarov.localhost/", Ending::failed, 0, false},
        {"http://rovarov.localhost/index.html", "http://rovarov.localhost/", Ending::success, 404, false},
        {"http://127.0.0.1:8000/tv/", "http://rovarov.localhost/", Ending::failed, 0, true},
        {"about:blank", "rovarov://localhost/", Ending::failed, 0, false},
        {"file:///tmp/x.html", "rovarov://localhost/", Ending::failed, 0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.address) + " " + std::to_string(static_cast<int>(row.ending)) + " " +
                     std::to_string(row.http_status));
        EXPECT_EQ(shell::load::is_failure(row.address, row.built_in_origin, row.ending, row.http_status), row.failure);
    }
}

}  // namespace
