#pragma once
// Whether a page's web content still runs, found without the user's input: neither engine says
// so on its own while nobody gives input (WebKit judges responsiveness by what it sent going
// unanswered; WebView2 reports an unresponsive renderer as "unresponsive to user input",
// documented on CoreWebView2.ProcessFailed). So each backend asks: a tiny script evaluated every
// `interval`, whose answer comes only once the page's script is free to run it. A beat left
// unanswered for `unanswered_ticks` ticks is a hung page. Both backends feed this.
#include <chrono>
#include <cstdint>

namespace shell::heartbeat {

inline constexpr std::chrono::seconds interval{5};
// About 20 s: a busy machine or a slow page never keeps a script waiting that long.
inline constexpr int unanswered_ticks = 4;
// Evaluated in the page; it does nothing, and its answer is all that counts.
inline constexpr const char* script = "'rovarov heartbeat'";

struct State {
    std::uint64_t beat = 0;  // the number of the beat under way, or of the next one
    bool under_way = false;  // a beat was sent and not answered
    int waited = 0;          // ticks it has been waiting
};

enum class Step {
    none,  // nothing to do
    send,  // evaluate the script as beat number `state.beat`
    hung,  // the page has not answered within the bound: its web content process hangs
};

// Every interval. `page` when the view shows a page of the program's server and nothing of ours
// holds its script back (a dialog the page waits on, a navigation not yet committed).
Step tick(State& state, bool page);
// The engine answered beat number `beat` (an error counts: the page's script was not the hold-up).
void answered(State& state, std::uint64_t beat);
// A new document, or none: a beat under way no longer counts.
void forget(State& state);

}  // namespace shell::heartbeat
