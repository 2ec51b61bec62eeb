// The page's context menu, the browser keys, zoom and printing: what a browser offers and an
// application window does not. Every other key and click still reaches the page.
#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <array>

#include "backend.hpp"

namespace shell::gtk {
namespace {

// Editing a text field and copying a selection stay; the rest (navigation, reload, links,
// images, media, downloads, inspect) goes.
constexpr std::array kept_actions = {
    WEBKIT_CONTEXT_MENU_ACTION_COPY,
    WEBKIT_CONTEXT_MENU_ACTION_CUT,
    WEBKIT_CONTEXT_MENU_ACTION_PASTE,
    WEBKIT_CONTEXT_MENU_ACTION_DELETE,
    WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
    WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS,
    WEBKIT_CONTEXT_MENU_ACTION_UNICODE,
    WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS,
    WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND,
    WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
    WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING,
    WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR,
    WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
    WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI,
};

gboolean filter_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    if (policy::developer_build) return FALSE;
    std::vector<WebKitContextMenuItem*> items;
    for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next)
        items.push_back(WEBKIT_CONTEXT_MENU_ITEM(item->data));
    bool separator_allowed = false;
    for (auto* item : items) {
        const bool separator = webkit_context_menu_item_is_separator(item);
        const bool kept = separator
                              ? separator_allowed
                              : std::ranges::find(kept_actions, webkit_context_menu_item_get_stock_action(item)) !=
                                    kept_actions.end();
        if (!kept)
            webkit_context_menu_remove(menu, item);
        else
            separator_allowed = !separator;
    }
    // No separator at the end of what is left.
    if (GList* last = g_list_last(webkit_context_menu_get_items(menu));
        last && webkit_context_menu_item_is_separator(WEBKIT_CONTEXT_MENU_ITEM(last->data)))
        webkit_context_menu_remove(menu, WEBKIT_CONTEXT_MENU_ITEM(last->data));
    return webkit_context_menu_get_n_items(menu) == 0;  // TRUE: no menu at all
}

// Reload, find, print, zoom, save, history, view source and inspector keys. A remote's Back and
// Forward (XF86Back, XF86Forward) are not among them: the interface reads them as its own
// "back" (keydown BrowserBack, BrowserForward), and the engine itself goes nowhere on them.
bool is_browser_key(const GdkEventKey* event) {
    const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    const bool ctrl = modifiers & GDK_CONTROL_MASK, alt = modifiers & GDK_MOD1_MASK;
    const guint key = gdk_keyval_to_lower(event->keyval);
    switch (key) {
        case GDK_KEY_F3:
        case GDK_KEY_F5:
        case GDK_KEY_F7:
        case GDK_KEY_F12:
        case GDK_KEY_Refresh:
        case GDK_KEY_Reload:
        case GDK_KEY_Search:
        case GDK_KEY_ZoomIn:
        case GDK_KEY_ZoomOut:
        case GDK_KEY_Print: return true;
        default: break;
    }
    if (alt && !ctrl)
        return key == GDK_KEY_Left || key == GDK_KEY_Right || key == GDK_KEY_Home || key == GDK_KEY_KP_Left ||
               key == GDK_KEY_KP_Right;
    if (ctrl) switch (key) {
            case GDK_KEY_r:
            case GDK_KEY_f:
            case GDK_KEY_g:
            case GDK_KEY_p:
            case GDK_KEY_s:
            case GDK_KEY_u:
            case GDK_KEY_i:
            case GDK_KEY_j:
            case GDK_KEY_c:
            case GDK_KEY_plus:
            case GDK_KEY_minus:
            case GDK_KEY_equal:
            case GDK_KEY_0:
            case GDK_KEY_KP_Add:
            case GDK_KEY_KP_Subtract:
            case GDK_KEY_KP_0:
            case GDK_KEY_bracketleft:
            case GDK_KEY_bracketright:
                // Copy stays: Ctrl+C without Shift is the page's (and the text field's) own.
                return !(key == GDK_KEY_c && !(modifiers & GDK_SHIFT_MASK)) &&
                       !((key == GDK_KEY_i || key == GDK_KEY_j) && !(modifiers & GDK_SHIFT_MASK));
            default: return false;
        }
    return false;
}

}  // namespace

void connect_menu_and_key_policy(WebKitWebView* view) {
    g_signal_connect(view, "context-menu", G_CALLBACK(filter_menu), nullptr);
    if (policy::developer_build) return;
    g_signal_connect(view, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer) -> gboolean {
                         return is_browser_key(event);
                     }),
                     nullptr);
    // Ctrl+wheel zoom; the mouse's back and forward buttons.
    g_signal_connect(view, "scroll-event", G_CALLBACK(+[](GtkWidget*, GdkEventScroll* event, gpointer) -> gboolean {
                         return (event->state & GDK_CONTROL_MASK) != 0;
                     }),
                     nullptr);
    g_signal_connect(view, "button-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventButton* event, gpointer) -> gboolean {
                         return event->button == 8 || event->button == 9;
                     }),
                     nullptr);
    g_signal_connect(view, "button-release-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventButton* event, gpointer) -> gboolean {
                         return event->button == 8 || event->button == 9;
                     }),
                     nullptr);
    // window.print(): no print dialog for the page.
    g_signal_connect(view, "print",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPrintOperation*, gpointer) -> gboolean { return TRUE; }),
                     nullptr);
}

}  // namespace shell::gtk
