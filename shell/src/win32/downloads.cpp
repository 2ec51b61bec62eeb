// Downloads: cancelled as they start, before the engine makes, replaces or removes a file, and
// handled, so its download flyout never shows. DownloadStarting is on ICoreWebView2_4 (runtime
// 92); on an older runtime the feature is skipped.
#include <memory>

#include "callback.hpp"
#include "webview.hpp"

namespace shell::win32 {

using namespace webview2;

void WebViewHost::add_download_policy() {
    WebView* view = view_.get();
    // Its methods go through the pointer QueryInterface gave, held while the handler is added.
    auto view4 = std::make_shared<Ref<WebView4>>();
    if (FAILED(view->vtbl->unknown.QueryInterface(view, iid_webview4, reinterpret_cast<void**>(view4->out()))) ||
        !*view4)
        return;
    auto on_download = make_callback<DownloadStartingEventHandler, WebView*, DownloadStartingEventArgs*>(
        iid_download_starting_event_handler, [](WebView*, DownloadStartingEventArgs* args) {
            args->vtbl->put_Cancel(args, TRUE);
            args->vtbl->put_Handled(args, TRUE);
            return S_OK;
        });
    EventRegistrationToken token{};
    WebView4* face = view4->get();
    if (SUCCEEDED(face->vtbl->add_DownloadStarting(face, on_download.get(), &token)))
        registrations_.push_back([view4, token] { (*view4)->vtbl->remove_DownloadStarting(view4->get(), token); });
}

}  // namespace shell::win32
