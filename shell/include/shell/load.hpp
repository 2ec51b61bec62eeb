#pragma once
// How the program's own navigation of a window ends, judged from its engine's events. Both
// backends feed it; the engine reports more endings than a page really has: a navigation it
// retries, the refused navigations of the window policy, the downloads and pop-ups it turned
// away, each with a completion of its own. Only the navigation the program asked for counts, by
// the id the engine gave it when it started, and only how it finally ends.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace shell::load {

// How the engine says a navigation ended.
enum class Ending {
    success,
    aborted,    // the connection was aborted; the engine may still retry the same navigation
    cancelled,  // replaced by another navigation, stopped, or refused before it began
    failed,     // any other failure of the main document
    refused,    // redirected to an address the window policy refused: the page did not load
};

enum class Verdict {
    none,     // not the program's navigation, or nothing new: the window stays as it is
    wait,     // the program's navigation may still load: judge it when retry_bound has passed
    loaded,   // the program's navigation loaded
    failed,   // it failed: page_load_failed
    dropped,  // it was cancelled; no failure to report
};

// A navigation the engine aborted and then retried succeeded about a second later (seen and
// explained as the engine's retry in WebView2Feedback #3292); a few seconds cover that.
inline constexpr std::chrono::seconds retry_bound{5};

struct State {
    bool under_way = false;           // the program asked for a navigation that has not ended
    std::optional<std::uint64_t> id;  // the engine's id for it, once it started
    bool aborted = false;             // it was aborted; a retry may still load it
    bool failure_reported = false;    // a web process failure was reported and not yet recovered
    bool refused = false;             // the window policy refused a redirect of it
};

// The program asked for a navigation (a new address, or a reload).
void program_navigated(State& state);
// The engine started the program's navigation under this id.
void started(State& state, std::uint64_t id);
// The window policy refused a redirect of the navigation with this id; the engine then ends it as
// cancelled, which for the program's own navigation is its page failing to load.
void redirect_refused(State& state, std::uint64_t id);
// The engine completed the navigation with this id.
Verdict completed(State& state, std::uint64_t id, Ending ending);
// retry_bound has passed since a wait.
Verdict retry_bound_passed(State& state);
// The page's web content process ended or hangs: true when that is to be reported. A hung
// process is reported again and again while it stays hung, and its end may follow; one failure
// is reported once, until the program's next navigation has loaded.
bool process_failed(State& state);

// Which failed loads are the page failing, on every engine: only the program's pages from the
// network count (the built-in pages, on `built_in_origin`, are its own and never fail), and no
// load that was cancelled, but one refused by the policy is. An HTTP error status for the main document counts as a
// failure, whatever body came with it.
bool from_network(std::string_view address, std::string_view built_in_origin);
bool is_failure(std::string_view address, std::string_view built_in_origin, Ending ending, int http_status = 0);

}  // namespace shell::load
