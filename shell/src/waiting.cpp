#include "shell/waiting.hpp"

#include <utility>

namespace shell::waiting {
namespace {

Steps leave_start_page(State& state) {
    Steps steps;
    steps.stop_bound = std::exchange(state.bound_running, false);
    if (state.held) steps.load = *std::exchange(state.held, std::nullopt);
    return steps;
}

}  // namespace

Steps navigate(State& state, std::string address) {
    state.uncommitted = address;
    state.awaiting = State::Awaiting::start;
    state.held = std::move(address);
    if (state.start_loaded && state.start_painted) return leave_start_page(state);
    Steps steps;
    if (state.start_loaded && !state.bound_running) steps.start_bound = state.bound_running = true;
    return steps;
}

Steps reload(State& state) {
    state.awaiting = State::Awaiting::start;
    Steps steps;
    if (state.uncommitted && !state.held)
        steps.load = *state.uncommitted;
    else
        steps.reload = true;
    return steps;
}

Steps script(State& state, std::string script, bool engine_loading) {
    Steps steps;
    if (state.awaiting != State::Awaiting::nothing || engine_loading)
        state.scripts.push_back(std::move(script));
    else
        steps.run.push_back(std::move(script));
    return steps;
}

void load_started(State& state) {
    // A held navigation has not started: the load that starts meanwhile is the start page's own.
    if (!state.held && state.awaiting == State::Awaiting::start) state.awaiting = State::Awaiting::finish;
}

void load_committed(State& state) {
    if (state.awaiting == State::Awaiting::finish) state.uncommitted.reset();
}

Steps load_ended(State& state) {
    Steps steps;
    if (!state.start_loaded) {
        state.start_loaded = true;
        if (state.held) {
            if (state.start_painted) {
                steps = leave_start_page(state);
            } else if (!state.bound_running) {
                steps.start_bound = state.bound_running = true;
            }
        }
    }
    if (state.awaiting == State::Awaiting::start) return steps;
    state.awaiting = State::Awaiting::nothing;
    steps.run = std::exchange(state.scripts, {});
    return steps;
}

Steps start_page_painted(State& state) {
    state.start_painted = true;
    if (!state.start_loaded) return {};
    return leave_start_page(state);
}

Steps bound_passed(State& state) {
    state.bound_running = false;
    Steps steps;
    if (state.held) steps.load = *std::exchange(state.held, std::nullopt);
    return steps;
}

}  // namespace shell::waiting
