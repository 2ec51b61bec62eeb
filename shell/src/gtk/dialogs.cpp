// What a page can put in front of the user, kept from holding the window: its leave-page guard
// (never asked), its alert, confirm and prompt (shown as the application's own dialog, closed
// with the document), logins (refused without a dialog) and file and colour choosers (never
// modal, so the window still closes). Also the user's gestures, by which hand-offs are counted.
#include <cstdint>
#include <string>
#include <vector>

#include "backend.hpp"
#include "../dialogs.hpp"

namespace shell::gtk {
namespace {

struct Guards {
    const DialogTexts* texts = nullptr;
    GtkWidget* window = nullptr;  // the main window the dialogs belong to
    dialogs::Run run;
    WebKitScriptDialog* pending = nullptr;  // the page's dialog waiting for its answer
    dialogs::Kind pending_kind = dialogs::Kind::alert;
    GtkWidget* dialog = nullptr;   // ours, showing it
    GtkWidget* entry = nullptr;    // the prompt's text field
    GtkWidget* stop = nullptr;     // the offer to stop further dialogs
    GtkWidget* chooser = nullptr;  // an open file or colour chooser
    std::uint64_t gestures = 0;
};

Guards* guards_of(WebKitWebView* view) {
    return static_cast<Guards*>(g_object_get_data(G_OBJECT(view), "rovarov-guards"));
}

dialogs::Kind kind_of(WebKitScriptDialogType type) {
    switch (type) {
        case WEBKIT_SCRIPT_DIALOG_ALERT: return dialogs::Kind::alert;
        case WEBKIT_SCRIPT_DIALOG_CONFIRM: return dialogs::Kind::confirm;
        case WEBKIT_SCRIPT_DIALOG_PROMPT: return dialogs::Kind::prompt;
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM: return dialogs::Kind::leave_page;
    }
    return dialogs::Kind::alert;
}

// Gives the page its answer; `accept` is OK (for a prompt: the field's text, else none).
void answer(WebKitScriptDialog* dialog, dialogs::Kind kind, bool accept, const char* text) {
    if (kind == dialogs::Kind::confirm || kind == dialogs::Kind::leave_page)
        webkit_script_dialog_confirm_set_confirmed(dialog, accept);
    // A prompt left without a text answers null, as cancelled.
    if (kind == dialogs::Kind::prompt && accept) webkit_script_dialog_prompt_set_text(dialog, text ? text : "");
}

// The page's dialog gets its answer, once, and ours goes.
void finish(Guards& guards, bool accept) {
    WebKitScriptDialog* pending = std::exchange(guards.pending, nullptr);
    GtkWidget* shown = std::exchange(guards.dialog, nullptr);
    if (!pending) return;
    const bool stop = guards.stop && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(guards.stop));
    const std::string text = guards.entry ? gtk_entry_get_text(GTK_ENTRY(guards.entry)) : "";
    guards.entry = guards.stop = nullptr;
    answer(pending, guards.pending_kind, accept, text.c_str());
    dialogs::closed(guards.run, dialogs::Clock::now(), stop);
    webkit_script_dialog_close(pending);
    webkit_script_dialog_unref(pending);
    if (shown) gtk_widget_destroy(shown);
}

void show_dialog(Guards& guards, WebKitScriptDialog* dialog, dialogs::Kind kind, bool offer_stop) {
    const char* default_text =
        kind == dialogs::Kind::prompt ? webkit_script_dialog_prompt_get_default_text(dialog) : "";
    const auto layout = dialogs::layout(*guards.texts, kind, webkit_script_dialog_get_message(dialog),
                                        default_text ? default_text : "", offer_stop);
    GtkWidget* window = gtk_dialog_new();
    gtk_window_set_title(GTK_WINDOW(window), layout.title.c_str());
    // Not modal: a modal window holds back the main window's close until it is answered.
    gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(guards.window));
    gtk_window_set_destroy_with_parent(GTK_WINDOW(window), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);

    GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(window));
    gtk_box_set_spacing(GTK_BOX(area), 12);
    gtk_container_set_border_width(GTK_CONTAINER(window), 12);
    GtkWidget* message = gtk_label_new(layout.message.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(message), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(message), 60);
    gtk_label_set_xalign(GTK_LABEL(message), 0);
    gtk_box_pack_start(GTK_BOX(area), message, FALSE, FALSE, 0);
    if (layout.entry) {
        guards.entry = gtk_entry_new();
        gtk_entry_set_text(GTK_ENTRY(guards.entry), layout.entry->c_str());
        gtk_entry_set_activates_default(GTK_ENTRY(guards.entry), TRUE);
        gtk_box_pack_start(GTK_BOX(area), guards.entry, FALSE, FALSE, 0);
    }
    if (layout.stop_offer) {
        guards.stop = gtk_check_button_new_with_label(layout.stop_offer->c_str());
        gtk_box_pack_start(GTK_BOX(area), guards.stop, FALSE, FALSE, 0);
    }
    const bool has_cancel = layout.buttons.size() > 1;
    if (has_cancel) gtk_dialog_add_button(GTK_DIALOG(window), layout.buttons.front().c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(window), layout.buttons.back().c_str(), GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(window), GTK_RESPONSE_OK);

    guards.pending = webkit_script_dialog_ref(dialog);
    guards.pending_kind = kind;
    guards.dialog = window;
    g_signal_connect(window, "response", G_CALLBACK(+[](GtkDialog*, gint response, gpointer data) {
                         finish(*static_cast<Guards*>(data), response == GTK_RESPONSE_OK);
                     }),
                     &guards);
    // Gone with the main window, or closed with its document: the page is answered Cancel.
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer data) {
                         auto& guards = *static_cast<Guards*>(data);
                         if (guards.dialog == w) guards.dialog = nullptr;
                         finish(guards, false);
                     }),
                     &guards);
    gtk_widget_show_all(window);
    // Return answers OK, as in any dialog; a prompt's text field takes the typing first.
    gtk_widget_grab_focus(guards.entry ? guards.entry
                                       : gtk_dialog_get_widget_for_response(GTK_DIALOG(window), GTK_RESPONSE_OK));
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
    auto* guards = guards_of(view);
    if (!guards) return TRUE;
    const auto kind = kind_of(webkit_script_dialog_get_dialog_type(dialog));
    const auto decision = dialogs::open(guards->run, kind, dialogs::Clock::now());
    if (!decision.show) {
        answer(dialog, kind, decision.accept, nullptr);
        return TRUE;  // answered: the engine shows nothing
    }
    show_dialog(*guards, dialog, kind, decision.offer_stop);
    return TRUE;
}

// A chooser the user opened: not modal (see show_dialog), gone with the main window.
GtkWidget* chooser_window(Guards& guards, GtkWidget* chooser) {
    gtk_window_set_title(GTK_WINDOW(chooser), guards.texts->title.c_str());
    gtk_window_set_transient_for(GTK_WINDOW(chooser), GTK_WINDOW(guards.window));
    gtk_window_set_destroy_with_parent(GTK_WINDOW(chooser), TRUE);
    gtk_window_set_modal(GTK_WINDOW(chooser), FALSE);
    guards.chooser = chooser;
    return chooser;
}

// The request a chooser answers, kept with it; answered Cancel if the chooser goes unanswered.
template <class Request, void (*cancel)(Request*)>
void keep_request(Guards& guards, GtkWidget* chooser, Request* request) {
    g_object_set_data_full(
        G_OBJECT(chooser), "rovarov-request", g_object_ref(request), +[](gpointer data) {
            auto* request = static_cast<Request*>(data);
            if (!g_object_get_data(G_OBJECT(request), "rovarov-answered")) cancel(request);
            g_object_unref(request);
        });
    g_signal_connect(chooser, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer data) {
                         auto& guards = *static_cast<Guards*>(data);
                         if (guards.chooser == w) guards.chooser = nullptr;
                     }),
                     &guards);
}

template <class Request>
Request* request_of(GtkWidget* chooser) {
    auto* request = static_cast<Request*>(g_object_get_data(G_OBJECT(chooser), "rovarov-request"));
    g_object_set_data(G_OBJECT(request), "rovarov-answered", GINT_TO_POINTER(1));
    return request;
}

gboolean on_file_chooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer) {
    auto* guards = guards_of(view);
    if (!guards || guards->chooser) {
        webkit_file_chooser_request_cancel(request);
        return TRUE;
    }
    GtkWidget* chooser =
        chooser_window(*guards, gtk_file_chooser_dialog_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_OPEN,
                                                            guards->texts->cancel.c_str(), GTK_RESPONSE_CANCEL,
                                                            guards->texts->ok.c_str(), GTK_RESPONSE_ACCEPT, nullptr));
    gtk_dialog_set_default_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser),
                                         webkit_file_chooser_request_get_select_multiple(request));
    if (GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(request))
        gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(chooser), filter);
    keep_request<WebKitFileChooserRequest, webkit_file_chooser_request_cancel>(*guards, chooser, request);
    g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer) {
                         auto* request = request_of<WebKitFileChooserRequest>(GTK_WIDGET(d));
                         if (response != GTK_RESPONSE_ACCEPT) {
                             webkit_file_chooser_request_cancel(request);
                         } else {
                             GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                             std::vector<const gchar*> files;
                             for (GSList* name = names; name; name = name->next)
                                 files.push_back(static_cast<gchar*>(name->data));
                             files.push_back(nullptr);
                             webkit_file_chooser_request_select_files(request, files.data());
                             g_slist_free_full(names, g_free);
                         }
                         gtk_widget_destroy(GTK_WIDGET(d));
                     }),
                     nullptr);
    gtk_widget_show_all(chooser);
    return TRUE;
}

gboolean on_color_chooser(WebKitWebView* view, WebKitColorChooserRequest* request, gpointer) {
    auto* guards = guards_of(view);
    if (!guards || guards->chooser) {
        webkit_color_chooser_request_cancel(request);
        return TRUE;
    }
    GtkWidget* chooser = chooser_window(*guards, gtk_color_chooser_dialog_new(nullptr, nullptr));
    GdkRGBA colour;
    webkit_color_chooser_request_get_rgba(request, &colour);
    gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(chooser), &colour);
    gtk_color_chooser_set_use_alpha(GTK_COLOR_CHOOSER(chooser), FALSE);
    keep_request<WebKitColorChooserRequest, webkit_color_chooser_request_cancel>(*guards, chooser, request);
    g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer) {
                         auto* request = request_of<WebKitColorChooserRequest>(GTK_WIDGET(d));
                         if (response == GTK_RESPONSE_OK) {
                             GdkRGBA chosen;
                             gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(d), &chosen);
                             webkit_color_chooser_request_set_rgba(request, &chosen);
                             webkit_color_chooser_request_finish(request);
                         } else {
                             webkit_color_chooser_request_cancel(request);
                         }
                         gtk_widget_destroy(GTK_WIDGET(d));
                     }),
                     nullptr);
    // The page took the colour field away.
    g_signal_connect_object(request, "finished",
                            G_CALLBACK(+[](GtkWidget* chooser, WebKitColorChooserRequest* request) {
                                g_object_set_data(G_OBJECT(request), "rovarov-answered", GINT_TO_POINTER(1));
                                gtk_widget_destroy(chooser);
                            }),
                            chooser, G_CONNECT_SWAPPED);
    gtk_widget_show_all(chooser);
    return TRUE;
}

gboolean count_gesture(GtkWidget* view, GdkEvent* event, gpointer) {
    const bool pressed =
        event->type == GDK_BUTTON_PRESS || event->type == GDK_KEY_PRESS || event->type == GDK_TOUCH_BEGIN;
    if (auto* guards = guards_of(WEBKIT_WEB_VIEW(view)); guards && pressed) ++guards->gestures;
    return FALSE;  // the page gets it as before
}

}  // namespace

void close_dialogs(WebKitWebView* view) {
    auto* guards = guards_of(view);
    if (!guards) return;
    if (guards->dialog) gtk_widget_destroy(guards->dialog);  // answers the page Cancel
    finish(*guards, false);
    if (guards->chooser) gtk_widget_destroy(guards->chooser);
}

bool dialog_open(WebKitWebView* view) {
    auto* guards = guards_of(view);
    return guards && guards->pending;
}

std::uint64_t gesture_of(WebKitWebView* view) {
    auto* guards = guards_of(view);
    return guards ? guards->gestures : 0;
}

void connect_dialog_policy(const AppConfig& config, GtkWidget* window, WebKitWebView* view) {
    g_object_set_data_full(
        G_OBJECT(view), "rovarov-guards", new Guards{.texts = &config.dialog_texts, .window = window},
        +[](gpointer data) { delete static_cast<Guards*>(data); });
    g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
    g_signal_connect(view, "run-file-chooser", G_CALLBACK(on_file_chooser), nullptr);
    g_signal_connect(view, "run-color-chooser", G_CALLBACK(on_color_chooser), nullptr);
    // A login the engine would ask for goes on without credentials: the page gets the server's
    // answer (401) as it is. Nothing typed, nothing stored.
    g_signal_connect(view, "authenticate",
                     G_CALLBACK(+[](WebKitWebView*, WebKitAuthenticationRequest* request, gpointer) -> gboolean {
                         webkit_authentication_request_authenticate(request, nullptr);
                         return TRUE;
                     }),
                     nullptr);
    if (WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(webkit_web_view_get_context(view)))
        webkit_website_data_manager_set_persistent_credential_storage_enabled(data, FALSE);
    // A new document starts without the old one's dialogs; a crashed one has none left.
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer) {
                         if (event != WEBKIT_LOAD_COMMITTED) return;
                         close_dialogs(v);
                         if (auto* guards = guards_of(v)) dialogs::new_document(guards->run);
                     }),
                     nullptr);
    g_signal_connect(
        view, "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView* v, WebKitWebProcessTerminationReason, gpointer) { close_dialogs(v); }), nullptr);
    for (const char* signal : {"button-press-event", "key-press-event", "touch-event"})
        g_signal_connect(view, signal, G_CALLBACK(count_gesture), nullptr);
}

}  // namespace shell::gtk
