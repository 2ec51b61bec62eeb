// Permission requests (camera, microphone, location, notifications, clipboard, sensors, MIDI,
// window management, local fonts, file access, …): denied without a prompt, so the profile never
// stores a grant. Full-screen is no permission request and stays allowed.
#include "callback.hpp"
#include "webview.hpp"

namespace shell::win32 {

using namespace webview2;

Result<void> WebViewHost::add_permission_policy() {
    WebView* view = view_.get();
    auto on_request = make_callback<PermissionRequestedEventHandler, WebView*, PermissionRequestedEventArgs*>(
        iid_permission_requested_event_handler, [](WebView*, PermissionRequestedEventArgs* args) {
            args->vtbl->put_State(args, permission_state_deny);
            return S_OK;
        });
    EventRegistrationToken token{};
    if (const HRESULT hr = view->vtbl->add_PermissionRequested(view, on_request.get(), &token); FAILED(hr))
        return std::unexpected(Error{"WebView2 events: " + hresult_text(hr)});
    registrations_.push_back([view, token] { view->vtbl->remove_PermissionRequested(view, token); });
    return {};
}

}  // namespace shell::win32
