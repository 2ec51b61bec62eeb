// The engine's failures, reported to the window: a main document that failed, a web content
// process that ended or hung (found by the heartbeat, shell/heartbeat.hpp, input or not), the
// browser process gone. The engine's own error page is off.
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "callback.hpp"
#include "handles.hpp"
#include "shell/heartbeat.hpp"
#include "text.hpp"
#include "webview.hpp"

namespace shell::win32 {

using namespace webview2;

// The heartbeat of one web view; its answers may come after the view is gone.
struct WebViewHost::Beats {
    WebViewHost* host = nullptr;  // none once the view is gone
    heartbeat::State state;
    UINT_PTR timer = 0;  // a thread timer while `page`: the window's own timers are the view's (webview.hpp)
    bool page = false;   // the document shown is from the network
    // Navigations started and not yet committed or completed: a script asked for meanwhile runs
    // in the document they bring (documented on ICoreWebView2::ExecuteScript), however slowly
    // its server answers.
    std::set<UINT64> navigating;
};

namespace {

// Which view each heartbeat timer is of.
std::map<UINT_PTR, std::weak_ptr<WebViewHost::Beats>>& beat_timers() {
    static std::map<UINT_PTR, std::weak_ptr<WebViewHost::Beats>> timers;
    return timers;
}

// Every interval while a page of the network is shown.
void start_beats(const std::shared_ptr<WebViewHost::Beats>& beats) {
    if (beats->timer) return;
    beats->timer = ::SetTimer(nullptr, 0, static_cast<UINT>(std::chrono::milliseconds(heartbeat::interval).count()),
                              [](HWND, UINT, UINT_PTR timer, DWORD) {
                                  const auto it = beat_timers().find(timer);
                                  const auto beats = it == beat_timers().end() ? nullptr : it->second.lock();
                                  if (beats && beats->host) beats->host->beat();
                              });
    if (beats->timer) beat_timers()[beats->timer] = beats;
}

void stop_beats(WebViewHost::Beats& beats) {
    if (!beats.timer) return;
    ::KillTimer(nullptr, beats.timer);
    beat_timers().erase(std::exchange(beats.timer, 0));
}

}  // namespace

void WebViewHost::completed(NavigationCompletedEventArgs* args) {
    UINT64 id = 0;
    BOOL success = TRUE;
    int status = 0;
    if (!args || FAILED(args->vtbl->get_NavigationId(args, &id))) return;
    if (FAILED(args->vtbl->get_IsSuccess(args, &success))) success = TRUE;
    if (!success) args->vtbl->get_WebErrorStatus(args, &status);
    if (beats_) beats_->navigating.erase(id);
    // The main document's HTTP status (ICoreWebView2NavigationCompletedEventArgs2, runtime
    // 1.0.1245.22): an error status is the page failing, whatever body came with it, as on GTK.
    // A runtime without it is judged by IsSuccess alone.
    int http_status = 0;
    Ref<NavigationCompletedEventArgs2> second;
    if (success &&
        SUCCEEDED(args->vtbl->unknown.QueryInterface(args, iid_navigation_completed_event_args2,
                                                     reinterpret_cast<void**>(second.out()))) &&
        second && FAILED(second->vtbl->get_HttpStatusCode(second.get(), &http_status)))
        http_status = 0;
    // CONNECTION_ABORTED is not final: the engine retries it (WebView2Feedback #3292), and it is
    // also how a navigation that became a download ends (#4417, #5172). OPERATION_CANCELED: a
    // navigation replaced by another, stopped, or refused in NavigationStarting (documented on
    // ICoreWebView2NavigationStartingEventArgs::put_Cancel).
    const load::Ending ending = success && http_status >= 400                   ? load::Ending::failed
                                : success                                       ? load::Ending::success
                                : status == web_error_status_connection_aborted ? load::Ending::aborted
                                : status == web_error_status_operation_canceled ? load::Ending::cancelled
                                                                                : load::Ending::failed;
    judged(load::completed(load_, id, ending));
}

void WebViewHost::judged(load::Verdict verdict) {
    if (verdict == load::Verdict::none) return;
    if (verdict == load::Verdict::wait) {
        ::SetTimer(parent_, retry_timer, static_cast<UINT>(std::chrono::milliseconds(load::retry_bound).count()),
                   nullptr);
        return;
    }
    ::KillTimer(parent_, commit_timer);
    ::KillTimer(parent_, retry_timer);
    loaded(verdict == load::Verdict::loaded);
    // WebView2 tells no commit apart from the load's end (ContentLoading is not wired here): the
    // end of the program's load from the network stands for it.
    if (verdict == load::Verdict::loaded && load::from_network(narrow(load_address_), narrow(asset_origin)) &&
        events_.failure)
        events_.failure(RunEventKind::page_committed);
    // A built-in page is no failure: the program never leaves it for another.
    if (verdict == load::Verdict::failed && load::from_network(narrow(load_address_), narrow(asset_origin)) &&
        events_.failure)
        events_.failure(RunEventKind::page_load_failed);
}

void WebViewHost::process_failed(ProcessFailedEventArgs* args) {
    int kind = -1;
    if (!args || FAILED(args->vtbl->get_ProcessFailedKind(args, &kind))) return;
    if (kind == process_failed_render_exited || kind == process_failed_render_unresponsive) {
        // A hung page is reported every few seconds until it responds again (documented on
        // CoreWebView2.ProcessFailed), and the program's reload may end it as exited: one
        // failure, one report, until the program's next navigation has loaded.
        web_process_failed();
    } else if (kind == process_failed_browser_exited) {
        if (events_.engine_ended) events_.engine_ended();
    }
    // Other processes (GPU, utility, frames of other sites) are restarted by the engine itself.
}

void WebViewHost::web_process_failed() {
    if (!load::process_failed(load_)) return;
    ::KillTimer(parent_, commit_timer);
    if (events_.failure) events_.failure(RunEventKind::web_process_ended);
}

Result<void> WebViewHost::add_heartbeat() {
    beats_ = std::make_shared<Beats>();
    beats_->host = this;
    WebView* view = view_.get();
    std::weak_ptr<Beats> weak = beats_;
    auto on_starting = make_callback<NavigationStartingEventHandler, WebView*, NavigationStartingEventArgs*>(
        iid_navigation_starting_event_handler, [weak](WebView*, NavigationStartingEventArgs* args) {
            // One the policy cancels still completes (documented on put_Cancel), and leaves the set.
            if (UINT64 id = 0; SUCCEEDED(args->vtbl->get_NavigationId(args, &id)))
                if (auto beats = weak.lock()) beats->navigating.insert(id);
            return S_OK;
        });
    auto on_content = make_callback<ContentLoadingEventHandler, WebView*, ContentLoadingEventArgs*>(
        iid_content_loading_event_handler, [weak](WebView* view, ContentLoadingEventArgs*) {
            auto beats = weak.lock();
            if (!beats) return S_OK;
            // A new document: the navigations before it are over, a beat to the old one no longer counts.
            beats->navigating.clear();
            heartbeat::forget(beats->state);
            TaskTextPtr source;
            beats->page = SUCCEEDED(view->vtbl->get_Source(view, source.out())) && source &&
                          load::from_network(narrow(source.get()), narrow(asset_origin));
            if (beats->page) start_beats(beats);
            return S_OK;
        });
    EventRegistrationToken starting{}, content{};
    if (const HRESULT hr = view->vtbl->add_NavigationStarting(view, on_starting.get(), &starting); FAILED(hr))
        return std::unexpected(Error{"WebView2 events: " + hresult_text(hr)});
    registrations_.push_back([view, starting] { view->vtbl->remove_NavigationStarting(view, starting); });
    if (const HRESULT hr = view->vtbl->add_ContentLoading(view, on_content.get(), &content); FAILED(hr))
        return std::unexpected(Error{"WebView2 events: " + hresult_text(hr)});
    registrations_.push_back([view, content] { view->vtbl->remove_ContentLoading(view, content); });

    registrations_.push_back([beats = beats_] {
        stop_beats(*beats);
        beats->host = nullptr;
    });
    return {};
}

void WebViewHost::beat() {
    Beats& beats = *beats_;
    // A dialog the page waits on holds its script back, and the user reading it is no hang.
    const bool page = beats.page && beats.navigating.empty() && !dialog_open();
    switch (heartbeat::tick(beats.state, page)) {
        case heartbeat::Step::send: {
            std::weak_ptr<Beats> weak = beats_;
            auto answered = make_callback<ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>(
                iid_execute_script_completed_handler, [weak, number = beats.state.beat](HRESULT, LPCWSTR) {
                    // Whatever the answer, even an error, the page's script was free to give it.
                    if (auto beats = weak.lock()) heartbeat::answered(beats->state, number);
                    return S_OK;
                });
            if (FAILED(view_->vtbl->ExecuteScript(view_.get(), widen(heartbeat::script).c_str(), answered.get())))
                heartbeat::forget(beats.state);
            break;
        }
        case heartbeat::Step::hung:
            // Reported as the engine's own unresponsive report is; the program's reload recovers
            // it ("navigate away from the page to recover", documented on
            // COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE).
            web_process_failed();
            break;
        case heartbeat::Step::none: break;
    }
    if (!beats.page) stop_beats(beats);
}

}  // namespace shell::win32
