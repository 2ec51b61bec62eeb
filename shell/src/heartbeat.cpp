#include "shell/heartbeat.hpp"

namespace shell::heartbeat {

Step tick(State& state, bool page) {
    if (!page) {
        forget(state);
        return Step::none;
    }
    if (!state.under_way) {
        state.under_way = true;
        state.waited = 0;
        return Step::send;
    }
    if (++state.waited < unanswered_ticks) return Step::none;
    forget(state);
    return Step::hung;
}

void answered(State& state, std::uint64_t beat) {
    if (state.under_way && beat == state.beat) forget(state);
}

void forget(State& state) {
    if (!state.under_way) return;
    state.under_way = false;
    state.waited = 0;
    ++state.beat;
}

}  // namespace shell::heartbeat
