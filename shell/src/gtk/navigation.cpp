// Where the window may go: top-level navigations, new windows and history, by the window policy.
// What the policy hands out goes to the desktop's URI launcher; the window stays where it is.
#include <libsoup/soup.h>

#include <cstdio>
#include <cstring>

#include "../warnings.hpp"
#include "backend.hpp"
#include "failures.hpp"

namespace shell::gtk {
namespace {

void hand_to_system(GtkWidget* window, std::string_view url) {
    const auto address = policy::external_address(url);
    if (!address) return;
    ErrorPtr error;
    if (!gtk_show_uri_on_window(window ? GTK_WINDOW(window) : nullptr, address->c_str(), GDK_CURRENT_TIME, error.out()))
        warn("cannot open " + *address + ": " + (error ? error.get()->message : ""));
}

// True when the window may go on; hands the address out where the policy says so.
bool apply(App::Backend& backend, WebKitWebView* view, WebKitNavigationAction* action, bool new_window) {
    auto* record = backend.record_of(view);
    if (!record) return false;
    WebKitURIRequest* asked = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(asked);
    const std::string_view url = uri ? uri : "";
    if (!new_window && record->program_load && *record->program_load == url) {
        record->program_load.reset();
        return true;
    }
    const char* method = webkit_uri_request_get_http_method(asked);
    const policy::Request request{.url = url,
                                  .user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE,
                                  .redirect = webkit_navigation_action_is_redirect(action) != FALSE,
                                  .new_window = new_window,
                                  .method = method ? method : "GET",
                                  .gesture = gtk::gesture_of(view)};
    const auto verdict = policy::admit(record->policy, request);
    // A redirect turned away ends its load; the program's own does not load then.
    if (request.redirect && !new_window && verdict != policy::Verdict::load) redirect_refused(view);
    switch (verdict) {
        case policy::Verdict::load: return true;
        case policy::Verdict::hand_to_os: hand_to_system(record->window, url); return false;
        case policy::Verdict::refuse: return false;
    }
    return false;
}

// A response the engine would save rather than show: an attachment, or a type it cannot show.
bool is_download(WebKitResponsePolicyDecision* decision) {
    if (!webkit_response_policy_decision_is_mime_type_supported(decision)) return true;
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
    SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
    const char* disposition = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
    return disposition && g_ascii_strncasecmp(disposition, "attachment", std::strlen("attachment")) == 0;
}

gboolean decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer data) {
    auto& backend = *static_cast<App::Backend*>(data);
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
            auto* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            if (apply(backend, view, action, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION))
                webkit_policy_decision_use(decision);
            else
                webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
            if (is_download(WEBKIT_RESPONSE_POLICY_DECISION(decision)))
                webkit_policy_decision_ignore(decision);
            else
                webkit_policy_decision_use(decision);
            return TRUE;
        default: webkit_policy_decision_ignore(decision); return TRUE;
    }
}

}  // namespace

void connect_navigation_policy(App::Backend& backend, WebKitWebView* view) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), &backend);
    // window.open and the like: never a second view.
    g_signal_connect(view, "create",
                     G_CALLBACK(+[](WebKitWebView* v, WebKitNavigationAction* action, gpointer data) -> GtkWidget* {
                         apply(*static_cast<App::Backend*>(data), v, action, true);
                         return nullptr;
                     }),
                     &backend);
}

}  // namespace shell::gtk
