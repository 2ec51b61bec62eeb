// The engine's failures, reported to the window: a main document that failed, a web content
// process that ended or hung, the browser process gone. The engine's own error page is off.
#include <chrono>
#include <string>

#include "handles.hpp"
#include "text.hpp"
#include "webview.hpp"

namespace shell::win32 {

using namespace webview2;

void WebViewHost::completed(NavigationCompletedEventArgs* args) {
    UINT64 id = 0;
    BOOL success = TRUE;
    int status = 0;
    if (!args || FAILED(args->vtbl->get_NavigationId(args, &id))) return;
    if (FAILED(args->vtbl->get_IsSuccess(args, &success))) success = TRUE;
    if (!success) args->vtbl->get_WebErrorStatus(args, &status);
    // CONNECTION_ABORTED is not final: the engine retries it (WebView2Feedback #3292), and it is
    // also how a navigation that became a download ends (#4417, #5172). OPERATION_CANCELED: a
    // navigation replaced by another, stopped, or refused in NavigationStarting (documented on
    // ICoreWebView2NavigationStartingEventArgs::put_Cancel).
    const load::Ending ending = success                                         ? load::Ending::success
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
        if (!load::process_failed(load_)) return;
        ::KillTimer(parent_, commit_timer);
        if (events_.failure) events_.failure(RunEventKind::web_process_ended);
    } else if (kind == process_failed_browser_exited) {
        if (events_.engine_ended) events_.engine_ended();
    }
    // Other processes (GPU, utility, frames of other sites) are restarted by the engine itself.
}

}  // namespace shell::win32
