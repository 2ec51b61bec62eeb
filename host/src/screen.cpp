#include "screen.hpp"

#include <utility>

#include "handshake.hpp"
#include "messages.hpp"

namespace rovarov::screen {
namespace {

bool on_interface(Shows shows) {
    return shows == Shows::loading || shows == Shows::interface || shows == Shows::recovering;
}

bool loading(Shows shows) { return shows == Shows::loading || shows == Shows::recovering; }

// Whether an engine failure at `at` gets another try; counts it if so.
bool may_retry(State& state, Clock::time_point at) {
    if (state.last_reload && at - *state.last_reload < reload_window) return false;
    state.last_reload = at;
    return true;
}

void start_watch(State& state, Steps& steps) {
    state.watch = ++state.watches;
    steps.watch = state.watch;
}

// The message is logged and shown; nothing that was loading is awaited any more.
Steps fail(State& state, std::string message, bool to_splash) {
    Steps steps;
    steps.log.push_back(fill(message::failure_line, message));
    state.shows = Shows::message;
    state.message = message;
    state.watch = 0;
    steps.message = std::move(message);
    steps.to_splash = to_splash;
    return steps;
}

// The content process or the whole view is gone: the same page again, once a minute at most.
Steps recover(State& state, const Input& input) {
    if (state.shows == Shows::message) {
        // The splash lost its message with the view; there is nothing else to show. Not logged:
        // the log has the message already.
        Steps steps;
        steps.message = state.message;
        steps.to_splash = true;
        return steps;
    }
    if (!may_retry(state, input.at)) return fail(state, std::string(message::view_ended), true);
    Steps steps;
    steps.log.emplace_back(message::reloaded_line);
    // A new view already shows the start page, where the start goes on.
    if (input.event == Event::content_ended) steps.reload = true;
    if (state.shows == Shows::starting) return steps;
    state.shows = Shows::recovering;
    // A new view starts on the start page, not on the interface the old one was loading or
    // showing, held or not.
    if (input.event == Event::view_replaced) steps.load = state.address;
    start_watch(state, steps);
    return steps;
}

}  // namespace

Steps step(State& state, const Input& input) {
    switch (input.event) {
        case Event::port: {
            if (state.shows != Shows::starting) return {};
            Steps steps;
            state.address = input.text;
            state.shows = Shows::loading;
            steps.load = state.address;
            start_watch(state, steps);
            return steps;
        }
        case Event::start_failed:
            if (state.shows != Shows::starting) return {};
            return fail(state, input.text, false);
        case Event::server_ended:
            // Whatever the window shows: without the server nothing there works.
            return fail(state, input.text, true);
        case Event::page_committed:
            if (loading(state.shows)) {
                state.shows = Shows::interface;
                state.watch = 0;
            }
            return {};
        case Event::page_failed:
        case Event::page_timed_out:
            // Once the splash shows a message, a load that fails late (cut off by the same
            // failure) is no news.
            if (!on_interface(state.shows)) return {};
            return fail(state,
                        std::string(input.event == Event::page_failed ? message::page_failed : message::page_timed_out),
                        true);
        case Event::watch_passed:
            if (input.watch == 0 || input.watch != state.watch || !loading(state.shows)) return {};
            return fail(state, std::string(message::page_timed_out), true);
        case Event::content_ended:
        case Event::view_replaced: return recover(state, input);
        case Event::view_lost: {
            // No view is left to show a message in: the log says why, and the program ends.
            auto steps = fail(state, std::string(message::view_ended), false);
            steps.message.reset();
            steps.end = true;
            return steps;
        }
    }
    return {};
}

}  // namespace rovarov::screen
