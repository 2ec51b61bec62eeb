#pragma once
// A page's own dialogs (alert, confirm, prompt) and its leave-page guard, decided once for both
// backends: what the window shows, as the application's own dialog, and what the page is
// answered without one. Each backend feeds it its engine's events and draws the dialog.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/config.hpp"

namespace shell::dialogs {

enum class Kind {
    alert,
    confirm,
    prompt,
    leave_page,  // a beforeunload handler asks whether to leave
};

using Clock = std::chrono::steady_clock;

// A dialog that follows the one before within this gap counts as one more in a row.
inline constexpr std::chrono::seconds in_a_row_gap{3};
// From this dialog in a row on, the dialog offers to stop the page's further dialogs.
inline constexpr int offer_stop_from = 3;

// What one document has had of dialogs; a new document starts afresh.
struct Run {
    int in_a_row = 0;  // dialogs in a row so far, the open one included
    std::optional<Clock::time_point> last_closed;
    bool stopped = false;  // the user stopped this document's dialogs
    bool open = false;     // one is on the screen now
};

// What the window does with a dialog the page asks for.
struct Decision {
    bool show = false;        // show the dialog; otherwise answer at once with `accept`
    bool accept = false;      // the answer without a dialog: true is OK (leave the page), false Cancel
    bool offer_stop = false;  // the shown dialog offers to stop the page's further dialogs
};

// The page asks for a dialog at `now`. A leave-page guard is never shown: the window is an
// application, and the program's own navigations and the close always go through.
Decision open(Run& run, Kind kind, Clock::time_point now);
// The dialog shown was answered or closed at `now`; `stop` when the user chose to stop the
// page's further dialogs.
void closed(Run& run, Clock::time_point now, bool stop);
// The page was replaced by another document.
void new_document(Run& run);

// The dialog as the window shows it.
struct Layout {
    std::string title;
    std::string message;
    std::optional<std::string> entry;  // prompt: the text field, holding the page's default text
    std::vector<std::string> buttons;  // left to right; the last one is the default (OK)
    std::optional<std::string> stop_offer;
};
Layout layout(const DialogTexts& texts, Kind kind, std::string_view message, std::string_view default_text,
              bool offer_stop);

}  // namespace shell::dialogs
