// The engine's failures, reported to the window: a main document that failed, a web content
// process that ended or hung, the browser process gone. The engine's own error page is off.
#include <string>

#include "handles.hpp"
#include "webview.hpp"

namespace shell::win32 {

using namespace webview2;

void WebViewHost::completed(NavigationCompletedEventArgs* args) {
    ::KillTimer(parent_, commit_timer);
    std::wstring source;
    if (TaskTextPtr uri; SUCCEEDED(view_->vtbl->get_Source(view_.get(), uri.out())) && uri) source = uri.get();
    BOOL success = TRUE;
    if (args && FAILED(args->vtbl->get_IsSuccess(args, &success))) success = TRUE;
    if (!success) {
        int status = 0;
        args->vtbl->get_WebErrorStatus(args, &status);
        // A navigation that another one replaced (or our own stop) is no failure; nor is a
        // built-in page, which the program never leaves for.
        if (status != web_error_status_operation_canceled && !source.starts_with(asset_origin) && events_.failure)
            events_.failure(RunEventKind::page_load_failed);
    }
    // An older navigation that completes late leaves waiting scripts for the awaited one.
    if (first_document_loaded_ && awaited_ && (source.empty() || source == *awaited_)) {
        awaited_.reset();
        flush_scripts();
    }
    if (!first_document_loaded_) awaited_.reset();
    loaded();
}

void WebViewHost::process_failed(ProcessFailedEventArgs* args) {
    int kind = -1;
    if (!args || FAILED(args->vtbl->get_ProcessFailedKind(args, &kind))) return;
    if (kind == process_failed_render_exited || kind == process_failed_render_unresponsive) {
        ::KillTimer(parent_, commit_timer);
        if (events_.failure) events_.failure(RunEventKind::web_process_ended);
    } else if (kind == process_failed_browser_exited) {
        if (events_.engine_ended) events_.engine_ended();
    }
    // Other processes (GPU, utility, frames of other sites) are restarted by the engine itself.
}

}  // namespace shell::win32
