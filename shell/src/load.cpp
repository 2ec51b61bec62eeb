#include "shell/load.hpp"

namespace shell::load {

void program_navigated(State& state) {
    state.under_way = true;
    state.id.reset();
    state.aborted = false;
    state.refused = false;
}

void started(State& state, std::uint64_t id) {
    if (state.under_way && !state.id) state.id = id;
}

void redirect_refused(State& state, std::uint64_t id) {
    if (state.under_way && state.id == id) state.refused = true;
}

Verdict completed(State& state, std::uint64_t id, Ending ending) {
    if (!state.under_way || state.id != id) return Verdict::none;
    if (state.refused) ending = Ending::refused;
    if (ending == Ending::aborted) {
        state.aborted = true;
        return Verdict::wait;
    }
    state.under_way = false;
    state.aborted = false;
    state.refused = false;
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

bool from_network(std::string_view address, std::string_view built_in_origin) {
    return (address.starts_with("http://") || address.starts_with("https://")) && !address.starts_with(built_in_origin);
}

bool is_failure(std::string_view address, std::string_view built_in_origin, Ending ending, int http_status) {
    if (!from_network(address, built_in_origin)) return false;
    return ending == Ending::failed || ending == Ending::refused || (ending == Ending::success && http_status >= 400);
}

}  // namespace shell::load
