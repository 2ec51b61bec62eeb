#include <gtk/gtk.h>

#include "native.hpp"

namespace contract {

bool user_closes(std::string_view title) {
    GList* windows = gtk_window_list_toplevels();
    bool found = false;
    for (GList* it = windows; it && !found; it = it->next) {
        auto* window = GTK_WINDOW(it->data);
        const char* text = gtk_window_get_title(window);
        if (!text || title != text) continue;
        // GTK's documentation: "similar to what happens when a window manager close button is
        // clicked" — a delete event, which the window may still refuse.
        gtk_window_close(window);
        found = true;
    }
    g_list_free(windows);
    return found;
}

std::intptr_t standard_input() { return 0; }

}  // namespace contract
