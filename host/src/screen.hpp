#pragma once
// What the main window shows, decided in one place: the splash while the server starts, the
// splash with a message, the interface loading, the interface shown, or the interface loading
// again after the engine failed. Every event of the server and of the engine, at any moment,
// gives the steps that end in the interface or in a Dutch message.
//
// It lives in the program, not in the shell: which page is the interface, the messages and how
// often a failed view is reloaded are the program's; the shell only reports its engine's events
// and carries out loads.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rovarov::screen {

using Clock = std::chrono::steady_clock;

// An engine failure within this time after the last reload shows the message instead of
// reloading again.
inline constexpr std::chrono::seconds reload_window{60};
// However the engine reports a load (or fails to), the interface or the message shows within
// this time after the program sent the window to the interface: past the engine's own 30 s
// bound for a navigation that does not commit, with room for a retried one.
inline constexpr std::chrono::seconds load_watch_bound{45};

enum class Shows {
    starting,    // the splash, the server starting
    message,     // the splash with a message
    loading,     // the interface loading
    interface,   // the interface shown
    recovering,  // the interface loading again after an engine failure
};

enum class Event {
    port,            // the server announced its port; text: the interface's address
    start_failed,    // the server did not start; text: the message
    server_ended,    // the server ended after its port; text: the message
    page_committed,  // the interface's document arrived
    page_failed,     // the interface's load failed
    page_timed_out,  // the interface's load did not commit in time
    content_ended,   // the page's content process ended (crashed, killed, hung and ended)
    view_replaced,   // the engine's browser process ended and a new view shows the start page
    view_lost,       // the engine's browser process ended and no new view could be made
    watch_passed,    // load_watch_bound passed for the watch numbered `watch`
};

struct Input {
    Event event;
    std::string text;
    Clock::time_point at = Clock::now();
    std::uint64_t watch = 0;
};

struct State {
    Shows shows = Shows::starting;
    std::string address;                           // the interface's, once the port is known
    std::string message;                           // the one on the splash in Shows::message
    std::optional<Clock::time_point> last_reload;  // of the last answer to an engine failure
    std::uint64_t watch = 0;                       // the watch now running; 0: none
    std::uint64_t watches = 0;                     // how many were started
};

// What the program does, in this order.
struct Steps {
    std::vector<std::string> log;     // startup.log lines
    std::optional<std::string> load;  // send the window to this address
    bool reload = false;              // reload the page the window shows
    // Show this message on the splash: `to_splash` sends the window there first (it shows
    // another page, or none after a failure); otherwise the splash is already shown and the
    // message comes after the start-up error's delay.
    std::optional<std::string> message;
    bool to_splash = false;
    std::optional<std::uint64_t> watch;  // start load_watch_bound under this number
    bool end = false;                    // nothing can be shown: the program ends with a failure
};

Steps step(State& state, const Input& input);

}  // namespace rovarov::screen
