#include "dialogs.hpp"

namespace shell::dialogs {

Decision open(Run& run, Kind kind, Clock::time_point now) {
    if (kind == Kind::leave_page) return {.show = false, .accept = true};
    // One at a time: the engine asks for the next only once the open one is answered, so one
    // asked meanwhile is the page's doing from elsewhere (another frame) and gets no dialog.
    if (run.stopped || run.open) return {.show = false, .accept = false};
    const bool follows = run.last_closed && now - *run.last_closed <= in_a_row_gap;
    run.in_a_row = follows ? run.in_a_row + 1 : 1;
    run.open = true;
    return {.show = true, .accept = false, .offer_stop = run.in_a_row >= offer_stop_from};
}

void closed(Run& run, Clock::time_point now, bool stop) {
    run.open = false;
    run.last_closed = now;
    if (stop) run.stopped = true;
}

void new_document(Run& run) { run = {}; }

Layout layout(const DialogTexts& texts, Kind kind, std::string_view message, std::string_view default_text,
              bool offer_stop) {
    Layout shown{.title = texts.title, .message = std::string(message)};
    if (kind == Kind::prompt) shown.entry = std::string(default_text);
    if (kind == Kind::confirm || kind == Kind::prompt) shown.buttons.push_back(texts.cancel);
    shown.buttons.push_back(texts.ok);
    if (offer_stop) shown.stop_offer = texts.stop_dialogs;
    return shown;
}

}  // namespace shell::dialogs
