#include "failures.hpp"

#include <string_view>
#include <utility>

#include "backend.hpp"
#include "shell/load.hpp"

namespace shell::gtk {
namespace {

// A web content process that stays unresponsive this long is ended and reported as ended.
constexpr guint unresponsive_bound_seconds = 20;

struct Watch {
    FailureReport report;
    guint commit_timer = 0;
    guint hang_timer = 0;

    ~Watch() {
        if (commit_timer) g_source_remove(commit_timer);
        if (hang_timer) g_source_remove(hang_timer);
    }
};

Watch* watch_of(WebKitWebView* view) {
    return static_cast<Watch*>(g_object_get_data(G_OBJECT(view), "rovarov-failures"));
}

void stop_timer(guint& timer) {
    if (timer) g_source_remove(std::exchange(timer, 0));
}

bool is_network(std::string_view uri) { return load::from_network(uri, asset_origin); }

// How WebKit says a load ended: replaced by another one or by our own stop, or turned away by
// the window's policy before it began, it was cancelled.
load::Ending ending_of(const GError* error) {
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return load::Ending::cancelled;
    if (error->domain == WEBKIT_POLICY_ERROR) return load::Ending::cancelled;
    return load::Ending::failed;
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
    // Returning TRUE keeps the engine's own error page away, whatever the error.
    auto* watch = watch_of(view);
    if (!watch || !uri || !load::is_failure(uri, asset_origin, ending_of(error))) return TRUE;
    stop_timer(watch->commit_timer);
    watch->report(RunEventKind::page_load_failed);
    return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    auto* watch = watch_of(view);
    if (!watch || event != WEBKIT_LOAD_COMMITTED) return;
    // The start page committing while the navigation to the network waits does not count.
    const char* uri = webkit_web_view_get_uri(view);
    if (!uri || !is_network(uri)) return;
    stop_timer(watch->commit_timer);
    // An HTTP error for the main document is the page failing, whatever body came with it.
    WebKitWebResource* main = webkit_web_view_get_main_resource(view);
    WebKitURIResponse* response = main ? webkit_web_resource_get_response(main) : nullptr;
    const int status = response ? static_cast<int>(webkit_uri_response_get_status_code(response)) : 0;
    if (load::is_failure(uri, asset_origin, load::Ending::success, status)) {
        webkit_web_view_stop_loading(view);
        watch->report(RunEventKind::page_load_failed);
    }
}

void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
    auto* watch = watch_of(view);
    if (!watch) return;
    stop_timer(watch->commit_timer);
    stop_timer(watch->hang_timer);
    watch->report(RunEventKind::web_process_ended);
}

void on_responsiveness(WebKitWebView* view, GParamSpec*, gpointer) {
    auto* watch = watch_of(view);
    if (!watch) return;
    if (webkit_web_view_get_is_web_process_responsive(view)) {
        stop_timer(watch->hang_timer);
        return;
    }
    if (watch->hang_timer) return;
    watch->hang_timer = g_timeout_add_seconds(
        unresponsive_bound_seconds,
        +[](gpointer data) -> gboolean {
            auto* view = WEBKIT_WEB_VIEW(data);
            if (auto* watch = watch_of(view)) watch->hang_timer = 0;
            // Ending it reports it through web-process-terminated.
            if (!webkit_web_view_get_is_web_process_responsive(view)) webkit_web_view_terminate_web_process(view);
            return G_SOURCE_REMOVE;
        },
        view);
}

}  // namespace

void watch_failures(WebKitWebView* view, FailureReport report) {
    g_object_set_data_full(
        G_OBJECT(view), "rovarov-failures", new Watch{std::move(report)},
        +[](gpointer data) { delete static_cast<Watch*>(data); });
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), nullptr);
    g_signal_connect(view, "notify::is-web-process-responsive", G_CALLBACK(on_responsiveness), nullptr);
}

void navigation_asked(WebKitWebView* view, std::string_view address) {
    auto* watch = watch_of(view);
    if (!watch) return;
    stop_timer(watch->commit_timer);
    if (!is_network(address)) return;
    watch->commit_timer = g_timeout_add_seconds(
        static_cast<guint>(page_load_bound.count()),
        +[](gpointer data) -> gboolean {
            auto* view = WEBKIT_WEB_VIEW(data);
            auto* watch = watch_of(view);
            if (!watch) return G_SOURCE_REMOVE;
            watch->commit_timer = 0;
            webkit_web_view_stop_loading(view);
            watch->report(RunEventKind::page_load_timed_out);
            return G_SOURCE_REMOVE;
        },
        view);
}

}  // namespace shell::gtk
