#include "shell/load.hpp"

namespace shell::load {

void program_navigated(State& state) {
    state.under_way = true;
    state.id.reset();
    state.aborted = false;
}

void started(State& state, std::uint64_t id) {
    if (state.under_way && !state.id) state.id = id;
}

Verdict completed(State& state, std::uint64_t id, Ending ending) {
    if (!state.under_way || state.id != id) return Verdict::none;
    if (ending == Ending::aborted) {
        state.aborted = true;
        return Verdict::wait;
    }
    state.under_way = false;
    state.aborted = false;
    switch (ending) {
        case Ending::success: state.failure_reported = false; return Verdict::loaded;
        case Ending::cancelled: return Verdict::dropped;
        default: return Verdict::failed;
    }
}

Verdict retry_bound_passed(State& state) {
    if (!state.under_way || !state.aborted) return Verdict::none;
    state.under_way = false;
    state.aborted = false;
    return Verdict::failed;
}

bool process_failed(State& state) {
    if (state.failure_reported) return false;
    state.failure_reported = true;
    return true;
}

}  // namespace shell::load
