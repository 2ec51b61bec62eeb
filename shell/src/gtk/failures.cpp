#include "failures.hpp"

#include <cstdint>
#include <string_view>
#include <utility>

#include "backend.hpp"
#include "shell/heartbeat.hpp"
#include "shell/load.hpp"

namespace shell::gtk {
namespace {

// A web content process that stays unresponsive this long is ended and reported as ended.
constexpr guint unresponsive_bound_seconds = 20;

struct Watch {
    FailureReport report;
    guint commit_timer = 0;
    guint hang_timer = 0;
    guint beat_timer = 0;           // heartbeat::interval, while a page of the network is shown
    std::uint64_t navigations = 0;  // the program's navigations asked for so far
    heartbeat::State beats;
    // Cancelled with the watch: a beat's answer that comes later finds nothing to tell.
    GObjectPtr<GCancellable> beats_cancelled{g_cancellable_new()};

    ~Watch() {
        if (commit_timer) g_source_remove(commit_timer);
        if (hang_timer) g_source_remove(hang_timer);
        if (beat_timer) g_source_remove(beat_timer);
        g_cancellable_cancel(beats_cancelled.get());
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

// A page the program's server gave is shown (committed); only its script can hang.
bool shows_page(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    return uri && is_network(uri);
}

struct Beat {
    GWeakRef view;
    std::uint64_t number;
};

void on_beat_answered(GObject* source, GAsyncResult* result, gpointer data) {
    // Whatever the answer, even an error, the page's script was free to give it.
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
    if (value) g_object_unref(value);
    auto* beat = static_cast<Beat*>(data);
    if (GObject* view = static_cast<GObject*>(g_weak_ref_get(&beat->view))) {
        if (auto* watch = watch_of(WEBKIT_WEB_VIEW(view))) heartbeat::answered(watch->beats, beat->number);
        g_object_unref(view);
    }
    g_weak_ref_clear(&beat->view);
    delete beat;
}

gboolean on_beat_tick(gpointer data) {
    auto* view = WEBKIT_WEB_VIEW(data);
    auto* watch = watch_of(view);
    if (!watch) return G_SOURCE_REMOVE;
    // A dialog the page waits on holds its script back, and the user reading it is no hang.
    const bool page = shows_page(view);
    switch (heartbeat::tick(watch->beats, page && !dialog_open(view))) {
        case heartbeat::Step::send: {
            auto* beat = new Beat{{}, watch->beats.beat};
            g_weak_ref_init(&beat->view, view);
            webkit_web_view_evaluate_javascript(view, heartbeat::script, -1, nullptr, nullptr,
                                                watch->beats_cancelled.get(), on_beat_answered, beat);
            break;
        }
        case heartbeat::Step::hung:
            // Ending it reports it through web-process-terminated, as any ended process.
            webkit_web_view_terminate_web_process(view);
            break;
        case heartbeat::Step::none: break;
    }
    if (page) return G_SOURCE_CONTINUE;
    watch->beat_timer = 0;
    return G_SOURCE_REMOVE;
}

// A new document of the program's server: the heartbeat starts, or starts its wait again.
void beat_for_new_document(WebKitWebView* view, Watch& watch) {
    heartbeat::forget(watch.beats);
    if (watch.beat_timer || !shows_page(view)) return;
    watch.beat_timer = g_timeout_add_seconds(static_cast<guint>(heartbeat::interval.count()), on_beat_tick, view);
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
    beat_for_new_document(view, *watch);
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
    // Until the next document commits there is no page to ask.
    stop_timer(watch->beat_timer);
    heartbeat::forget(watch->beats);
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

void redirect_refused(WebKitWebView* view) {
    auto* watch = watch_of(view);
    // Only while the program's own navigation to the network waits for its commit: a redirect
    // then is that navigation's (the page it leaves is the program's own start page, with no
    // frames), and it will not load.
    if (!watch || !watch->commit_timer) return;
    stop_timer(watch->commit_timer);
    // Told from the loop, after the engine has heard the policy's answer; not when the program
    // has navigated again meanwhile.
    struct Refused {
        GWeakRef view;
        std::uint64_t navigation;
    };
    auto* refused = new Refused{{}, watch->navigations};
    g_weak_ref_init(&refused->view, view);
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
            auto* refused = static_cast<Refused*>(data);
            if (auto* view = static_cast<GObject*>(g_weak_ref_get(&refused->view))) {
                auto* watch = watch_of(WEBKIT_WEB_VIEW(view));
                if (watch && watch->navigations == refused->navigation) watch->report(RunEventKind::page_load_failed);
                g_object_unref(view);
            }
            return G_SOURCE_REMOVE;
        },
        refused,
        +[](gpointer data) {
            auto* refused = static_cast<Refused*>(data);
            g_weak_ref_clear(&refused->view);
            delete refused;
        });
}

void navigation_asked(WebKitWebView* view, std::string_view address) {
    auto* watch = watch_of(view);
    if (!watch) return;
    ++watch->navigations;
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
