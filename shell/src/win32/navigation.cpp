// Where the window may go: top-level navigations, new windows and external schemes, by the
// window policy. What the policy hands out goes to the shell's "open" verb; the window stays.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>

#include "callback.hpp"
#include "handles.hpp"
#include "text.hpp"
#include "webview.hpp"

namespace shell::win32 {
namespace {

using namespace webview2;

void hand_to_system(std::string_view url) {
    if (const auto address = policy::external_address(url))
        ::ShellExecuteW(nullptr, L"open", widen(*address).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

template <class Args>
std::string uri_of(Args* args) {
    TaskTextPtr uri;
    if (FAILED(args->vtbl->get_Uri(args, uri.out())) || !uri) return {};
    return narrow(uri.get());
}

template <class Args>
bool flag_of(Args* args, HRESULT(STDMETHODCALLTYPE* get)(Args*, BOOL*)) {
    BOOL value = FALSE;
    return SUCCEEDED(get(args, &value)) && value;
}

// Which of the user's gestures a request came with: the time of the session's last input
// (GetLastInputInfo), the same for everything one click or key press makes a page ask for.
std::uint64_t current_gesture() {
    LASTINPUTINFO input{};
    input.cbSize = sizeof input;
    return ::GetLastInputInfo(&input) ? input.dwTime : 0;
}

// Whose navigation is a request the engine shows the host (WebResourceRequested covers http and
// https); any other scheme goes to its handler from NavigationStarting.
bool fetched_by_request(std::string_view url) { return url.starts_with("http://") || url.starts_with("https://"); }

// A request's address is its navigation's without the fragment, which is never sent.
std::string_view without_fragment(std::string_view url) { return url.substr(0, url.find('#')); }

// Navigations whose request never came (replaced by the next one) are not kept for long.
constexpr std::size_t max_leaving = 8;

}  // namespace

HRESULT WebViewHost::answer_leaving(WebResourceRequestedEventArgs* args, WebResourceRequest* request,
                                    std::wstring_view uri) {
    int context = web_resource_context_all;
    if (FAILED(args->vtbl->get_ResourceContext(args, &context)) || context != web_resource_context_document)
        return S_OK;
    const std::string address = narrow(uri);
    const auto it = std::ranges::find_if(
        leaving_, [&](const Leaving& leaving) { return without_fragment(leaving.url) == without_fragment(address); });
    if (it == leaving_.end()) return S_OK;  // the window's own, or a frame's: it goes on
    const Leaving leaving = *it;
    leaving_.erase(it);
    // A method that cannot be read is no GET.
    TaskTextPtr method;
    const std::string verb =
        SUCCEEDED(request->vtbl->get_Method(request, method.out())) && method ? narrow(method.get()) : "";
    const policy::Request asked{
        .url = leaving.url, .user_gesture = leaving.user_gesture, .method = verb, .gesture = leaving.gesture};
    if (policy::admit(policy_, asked) == policy::Verdict::hand_to_os) hand_to_system(leaving.url);
    // Answered here either way: nothing goes to that server, and a 204 leaves the page as it is.
    Ref<WebResourceResponse> response;
    const HRESULT hr = engine_->environment->vtbl->CreateWebResourceResponse(engine_->environment.get(), nullptr, 204,
                                                                             L"No Content", L"", response.out());
    if (FAILED(hr) || !response) return FAILED(hr) ? hr : E_FAIL;
    return args->vtbl->put_Response(args, response.get());
}

bool WebViewHost::program_started(const std::wstring& address, NavigationStartingEventArgs* args) {
    const auto it = std::find(program_loads_.begin(), program_loads_.end(), address);
    if (it == program_loads_.end()) return false;
    // One asked for after it replaces it: only the last one's start is the judgement's.
    const bool last = it + 1 == program_loads_.end();
    program_loads_.erase(program_loads_.begin(), it + 1);
    if (!last) return true;
    waiting::load_started(waiting_);
    if (UINT64 id = 0; SUCCEEDED(args->vtbl->get_NavigationId(args, &id))) load::started(load_, id);
    return true;
}

Result<void> WebViewHost::add_navigation_policy() {
    WebView* view = view_.get();
    auto on_starting = make_callback<NavigationStartingEventHandler, WebView*, NavigationStartingEventArgs*>(
        iid_navigation_starting_event_handler, [this](WebView*, NavigationStartingEventArgs* args) {
            const std::string url = uri_of(args);
            if (program_started(widen(url), args)) return S_OK;
            const policy::Request request{.url = url,
                                          .user_gesture = flag_of(args, args->vtbl->get_IsUserInitiated),
                                          .redirect = flag_of(args, args->vtbl->get_IsRedirected),
                                          .gesture = current_gesture()};
            // NavigationStarting has no method, and a form's POST must not go out as a GET. An http
            // navigation goes on to its document request, which comes after NavigationStarting
            // ("Navigation events for WebView2 apps") and has it; answer_leaving decides there.
            if (fetched_by_request(url) && policy::may_hand_out(policy_, request)) {
                if (leaving_.size() >= max_leaving) leaving_.erase(leaving_.begin());
                leaving_.push_back({url, request.user_gesture, request.gesture});
                return S_OK;
            }
            const auto verdict = policy::admit(policy_, request);
            if (verdict != policy::Verdict::load) args->vtbl->put_Cancel(args, TRUE);
            // "Redirects raise this event as well, and the navigation id is the same as the original
            // one" (CoreWebView2.NavigationStarting): turned away, the program's own does not load.
            if (verdict != policy::Verdict::load && request.redirect)
                if (UINT64 id = 0; SUCCEEDED(args->vtbl->get_NavigationId(args, &id)))
                    load::redirect_refused(load_, id);
            if (verdict == policy::Verdict::hand_to_os) hand_to_system(url);
            return S_OK;
        });
    auto on_new_window = make_callback<NewWindowRequestedEventHandler, WebView*, NewWindowRequestedEventArgs*>(
        iid_new_window_requested_event_handler, [this](WebView*, NewWindowRequestedEventArgs* args) {
            // Handled without a new web view: the engine opens no window of its own.
            args->vtbl->put_Handled(args, TRUE);
            const std::string url = uri_of(args);
            const policy::Request request{.url = url,
                                          .user_gesture = flag_of(args, args->vtbl->get_IsUserInitiated),
                                          .new_window = true,
                                          .gesture = current_gesture()};
            if (policy::admit(policy_, request) == policy::Verdict::hand_to_os) hand_to_system(url);
            return S_OK;
        });
    EventRegistrationToken starting{}, new_window{};
    HRESULT hr = view->vtbl->add_NavigationStarting(view, on_starting.get(), &starting);
    if (FAILED(hr)) return std::unexpected(Error{"WebView2 events: " + hresult_text(hr)});
    registrations_.push_back([view, starting] { view->vtbl->remove_NavigationStarting(view, starting); });
    hr = view->vtbl->add_NewWindowRequested(view, on_new_window.get(), &new_window);
    if (FAILED(hr)) return std::unexpected(Error{"WebView2 events: " + hresult_text(hr)});
    registrations_.push_back([view, new_window] { view->vtbl->remove_NewWindowRequested(view, new_window); });

    // The engine's own "open this app?" prompt for other schemes (ICoreWebView2_18, runtime
    // 115): never shown; what may leave was handed out above. Skipped on an older runtime.
    // Its methods go through the pointer QueryInterface gave, held for as long as the handler is.
    auto view18 = std::make_shared<Ref<WebView18>>();
    if (SUCCEEDED(view->vtbl->unknown.QueryInterface(view, iid_webview18, reinterpret_cast<void**>(view18->out()))) &&
        *view18) {
        auto on_external =
            make_callback<LaunchingExternalUriSchemeEventHandler, WebView*, LaunchingExternalUriSchemeEventArgs*>(
                iid_launching_external_uri_scheme_event_handler,
                [](WebView*, LaunchingExternalUriSchemeEventArgs* args) {
                    args->vtbl->put_Cancel(args, TRUE);
                    return S_OK;
                });
        EventRegistrationToken external{};
        WebView18* face = view18->get();
        if (SUCCEEDED(face->vtbl->add_LaunchingExternalUriScheme(face, on_external.get(), &external)))
            registrations_.push_back(
                [view18, external] { (*view18)->vtbl->remove_LaunchingExternalUriScheme(view18->get(), external); });
    }
    return {};
}

}  // namespace shell::win32
