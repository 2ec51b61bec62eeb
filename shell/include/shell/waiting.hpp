#pragma once
// When the program's navigations and scripts reach a window's engine; the same rules on every
// backend, fed by its events.
//
// - A script belongs to the document of the program's last navigation (or reload): it waits until
//   that document's load has ended, then runs in asking order. Until that load has started, a load
//   that ends is an older one.
// - A navigation asked for before the start page has loaded and drawn its first frame waits: the
//   engine keeps showing a page until the next one commits, but leaving one that has not drawn
//   shows an empty window meanwhile. Once the start page has loaded, the wait for its frame is at
//   most start_page_bound (a hidden window draws no frame). A later navigation replaces a held one.
// - A reload goes back to the program's navigation that has not committed yet, if any: that page
//   is not the engine's to reload, it reloads the page before.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace shell::waiting {

inline constexpr std::chrono::milliseconds start_page_bound{500};

struct State {
    bool start_loaded = false;               // the start page's load has ended
    bool start_painted = false;              // the engine reported its first frame
    bool bound_running = false;              // start_page_bound runs for the held navigation
    std::optional<std::string> held;         // a navigation waiting for the start page
    std::optional<std::string> uncommitted;  // the program's last navigation, until its page commits
    // What scripts wait for: the start of the awaited load (the window's start page is the first),
    // then its end.
    enum class Awaiting { nothing, start, finish } awaiting = Awaiting::start;
    std::vector<std::string> scripts;  // in asking order
};

// What the backend does, in this order: stop or start the bound's timer, load an address, reload
// the view, run scripts in the document it shows.
struct Steps {
    bool stop_bound = false;
    bool start_bound = false;
    std::optional<std::string> load;
    bool reload = false;
    std::vector<std::string> run;
};

// The program asks for an address.
Steps navigate(State& state, std::string address);
// The program asks for a reload.
Steps reload(State& state);
// The program asks for a script. `engine_loading`: the engine is loading a document of the page's
// own, which a script would not survive (an engine that keeps scripts for the coming document
// itself passes false).
Steps script(State& state, std::string script, bool engine_loading);

// The engine's events for the window's main document.
void load_started(State& state);
void load_committed(State& state);
Steps load_ended(State& state);  // loaded, failed or stopped
Steps start_page_painted(State& state);
Steps bound_passed(State& state);

}  // namespace shell::waiting
