#include "webview.hpp"

#include <shlwapi.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <utility>

#include "callback.hpp"
#include "handles.hpp"
#include "text.hpp"

namespace shell::win32 {
namespace {

using namespace webview2;

constexpr auto creation_bound = std::chrono::seconds(60);

Color colour_of(std::uint32_t rgb) {
    return {0xFF, static_cast<BYTE>(rgb >> 16), static_cast<BYTE>(rgb >> 8), static_cast<BYTE>(rgb)};
}

// A controller that starts with the window's background: set after creation, the engine can
// already have drawn a white frame (a known issue, documented on
// ICoreWebView2Controller2::put_DefaultBackgroundColor); ICoreWebView2ControllerOptions3 gives it
// the colour at creation (CreateCoreWebView2ControllerWithOptions, ICoreWebView2Environment10,
// runtime 101). Without them, the plain creation.
HRESULT create_controller(Engine& engine, HWND parent, std::uint32_t background, ControllerCompletedHandler* handler) {
    Environment* environment = engine.environment.get();
    Ref<Environment10> tenth;
    Ref<ControllerOptions> options;
    Ref<ControllerOptions3> coloured;
    if (SUCCEEDED(environment->vtbl->unknown.QueryInterface(environment, iid_environment10,
                                                            reinterpret_cast<void**>(tenth.out()))) &&
        tenth && SUCCEEDED(tenth->vtbl->CreateCoreWebView2ControllerOptions(tenth.get(), options.out())) && options &&
        SUCCEEDED(options->vtbl->unknown.QueryInterface(options.get(), iid_controller_options3,
                                                        reinterpret_cast<void**>(coloured.out()))) &&
        coloured && SUCCEEDED(coloured->vtbl->put_DefaultBackgroundColor(coloured.get(), colour_of(background))))
        return tenth->vtbl->CreateCoreWebView2ControllerWithOptions(tenth.get(), parent, options.get(), handler);
    return environment->vtbl->CreateCoreWebView2Controller(environment, parent, handler);
}

}  // namespace

bool pump_until(const bool& done, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done) {
        MSG message;
        while (!done && ::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                ::PostQuitMessage(static_cast<int>(message.wParam));  // for the main loop
                return false;
            }
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        if (done) break;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        ::MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left.count()), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
    return true;
}

Result<std::shared_ptr<Engine>> start_engine(const sys::Path& dll, int runtime_type,
                                             const std::wstring& user_data_folder) {
    // The engine stays loaded for the life of the process.
    HMODULE module = ::LoadLibraryW(dll.c_str());
    if (!module)
        return std::unexpected(Error{"cannot load the WebView2 engine " + narrow(dll.native()) + " (error " +
                                     std::to_string(::GetLastError()) + ")"});
    auto create = reinterpret_cast<CreateEnvironmentInternal>(
        reinterpret_cast<void*>(::GetProcAddress(module, create_environment_export)));
    if (!create)
        return std::unexpected(
            Error{"the WebView2 engine " + narrow(dll.native()) + " has no " + create_environment_export});

    // Shared with the handler: a late answer after the wait gave up finds it still there.
    struct Pending {
        bool done = false;
        HRESULT result = E_PENDING;
        Ref<Environment> environment;
    };
    auto pending = std::make_shared<Pending>();
    auto handler = make_callback<EnvironmentCompletedHandler, HRESULT, Environment*>(
        iid_environment_completed_handler, [pending](HRESULT hr, Environment* environment) {
            pending->result = hr;
            if (SUCCEEDED(hr)) pending->environment = Ref<Environment>::share(environment);
            pending->done = true;
            return S_OK;
        });
    const auto options = make_environment_options();
    const HRESULT started =
        create(true, runtime_type, user_data_folder.c_str(), reinterpret_cast<IUnknown*>(options.get()), handler.get());
    if (FAILED(started)) return std::unexpected(Error{"WebView2 environment: " + hresult_text(started)});
    if (!pump_until(pending->done, creation_bound)) return std::unexpected(Error{"WebView2 environment: no answer"});
    if (FAILED(pending->result) || !pending->environment)
        return std::unexpected(Error{"WebView2 environment: " + hresult_text(pending->result)});
    auto engine = std::make_shared<Engine>();
    engine->environment = std::move(pending->environment);
    return engine;
}

Result<std::unique_ptr<WebViewHost>> WebViewHost::create(std::shared_ptr<Engine> engine, HWND parent,
                                                         const Assets& assets, std::uint32_t background,
                                                         Events events) {
    std::unique_ptr<WebViewHost> host(new WebViewHost(engine, parent, assets, std::move(events)));
    struct Pending {
        bool done = false;
        HRESULT result = E_PENDING;
        Ref<Controller> controller;
    };
    auto pending = std::make_shared<Pending>();
    auto handler = make_callback<ControllerCompletedHandler, HRESULT, Controller*>(
        iid_controller_completed_handler, [pending](HRESULT hr, Controller* created) {
            pending->result = hr;
            if (SUCCEEDED(hr)) pending->controller = Ref<Controller>::share(created);
            pending->done = true;
            return S_OK;
        });
    const HRESULT started = create_controller(*engine, parent, background, handler.get());
    if (FAILED(started)) return std::unexpected(Error{"WebView2 controller: " + hresult_text(started)});
    if (!pump_until(pending->done, creation_bound)) return std::unexpected(Error{"WebView2 controller: no answer"});
    if (FAILED(pending->result) || !pending->controller)
        return std::unexpected(Error{"WebView2 controller: " + hresult_text(pending->result)});
    host->controller_ = std::move(pending->controller);
    // Again for a runtime that has Controller2 but no controller options (before 101).
    host->paint_background(background);

    HRESULT hr = host->controller_->vtbl->get_CoreWebView2(host->controller_.get(), host->view_.out());
    if (FAILED(hr) || !host->view_) return std::unexpected(Error{"WebView2 web view: " + hresult_text(hr)});

    // No bridge between page and host: no web messages, no host objects, no injected script.
    Ref<Settings> settings;
    hr = host->view_->vtbl->get_Settings(host->view_.get(), settings.out());
    if (FAILED(hr) || !settings) return std::unexpected(Error{"WebView2 settings: " + hresult_text(hr)});
    if (FAILED(hr = settings->vtbl->put_IsWebMessageEnabled(settings.get(), FALSE)) ||
        FAILED(hr = settings->vtbl->put_AreHostObjectsAllowed(settings.get(), FALSE)))
        return std::unexpected(Error{"WebView2 settings: " + hresult_text(hr)});
    if (auto applied = apply_window_settings(settings.get()); !applied) return std::unexpected(applied.error());
    host->policy_.built_in_origin = narrow(asset_origin);
    if (auto added = host->add_navigation_policy(); !added) return std::unexpected(added.error());
    if (auto added = host->add_permission_policy(); !added) return std::unexpected(added.error());
    host->add_download_policy();
    if (auto added = host->add_dialog_policy(); !added) return std::unexpected(added.error());
    if (auto added = host->add_heartbeat(); !added) return std::unexpected(added.error());
    // A failed navigation shows our splash page with a message, never the engine's own page.
    if (FAILED(hr = settings->vtbl->put_IsBuiltInErrorPageEnabled(settings.get(), FALSE)))
        return std::unexpected(Error{"WebView2 settings: " + hresult_text(hr)});

    WebViewHost* self = host.get();
    auto on_request = make_callback<WebResourceRequestedEventHandler, WebView*, WebResourceRequestedEventArgs*>(
        iid_web_resource_requested_event_handler,
        [self](WebView*, WebResourceRequestedEventArgs* args) { return self->serve(args); });
    auto on_completed = make_callback<NavigationCompletedEventHandler, WebView*, NavigationCompletedEventArgs*>(
        iid_navigation_completed_event_handler, [self](WebView*, NavigationCompletedEventArgs* args) {
            self->completed(args);
            return S_OK;
        });
    auto on_failed = make_callback<ProcessFailedEventHandler, WebView*, ProcessFailedEventArgs*>(
        iid_process_failed_event_handler, [self](WebView*, ProcessFailedEventArgs* args) {
            self->process_failed(args);
            return S_OK;
        });
    auto on_full_screen = make_callback<ContainsFullScreenElementChangedEventHandler, WebView*, IUnknown*>(
        iid_contains_full_screen_element_changed_event_handler, [self](WebView* view, IUnknown*) {
            BOOL full = FALSE;
            if (SUCCEEDED(view->vtbl->get_ContainsFullScreenElement(view, &full)) && self->events_.full_screen)
                self->events_.full_screen(full != FALSE);
            return S_OK;
        });
    WebView* view = host->view_.get();
    if (FAILED(hr = view->vtbl->add_WebResourceRequested(view, on_request.get(), &host->resource_token_)))
        return std::unexpected(Error{"WebView2 events: " + hresult_text(hr)});
    host->resource_handler_added_ = true;
    if (FAILED(hr = view->vtbl->add_NavigationCompleted(view, on_completed.get(), &host->completed_token_)))
        return std::unexpected(Error{"WebView2 events: " + hresult_text(hr)});
    host->completed_handler_added_ = true;
    if (FAILED(hr = view->vtbl->add_ProcessFailed(view, on_failed.get(), &host->failed_token_)))
        return std::unexpected(Error{"WebView2 events: " + hresult_text(hr)});
    host->failed_handler_added_ = true;
    if (FAILED(hr = view->vtbl->add_ContainsFullScreenElementChanged(view, on_full_screen.get(),
                                                                     &host->full_screen_token_)))
        return std::unexpected(Error{"WebView2 events: " + hresult_text(hr)});
    host->full_screen_handler_added_ = true;
    const std::wstring filter = std::wstring(asset_origin) + L"*";
    if (FAILED(hr = view->vtbl->AddWebResourceRequestedFilter(view, filter.c_str(), web_resource_context_all)))
        return std::unexpected(Error{"WebView2 resource filter: " + hresult_text(hr)});
    // Every document, for the method of a page's navigation away (navigation.cpp): NavigationStarting
    // does not tell it.
    if (FAILED(hr = view->vtbl->AddWebResourceRequestedFilter(view, L"*", web_resource_context_document)))
        return std::unexpected(Error{"WebView2 resource filter: " + hresult_text(hr)});

    host->fit(parent);
    host->controller_->vtbl->put_IsVisible(host->controller_.get(), TRUE);
    return host;
}

WebViewHost::~WebViewHost() {
    // The handlers point at this record; they must not run once it is gone.
    for (auto& remove : registrations_) remove();
    if (resource_handler_added_) view_->vtbl->remove_WebResourceRequested(view_.get(), resource_token_);
    if (completed_handler_added_) view_->vtbl->remove_NavigationCompleted(view_.get(), completed_token_);
    if (failed_handler_added_) view_->vtbl->remove_ProcessFailed(view_.get(), failed_token_);
    if (full_screen_handler_added_)
        view_->vtbl->remove_ContainsFullScreenElementChanged(view_.get(), full_screen_token_);
    if (parent_) {
        for (UINT_PTR timer : {first_frame_timer, commit_timer, retry_timer, start_bound_timer})
            ::KillTimer(parent_, timer);
    }
    if (controller_) controller_->vtbl->Close(controller_.get());
}

Result<void> WebViewHost::navigate(const std::wstring& url) {
    policy::program_navigated(policy_, narrow(url));
    return apply(waiting::navigate(waiting_, narrow(url)));
}

void WebViewHost::program_navigates(std::wstring address) {
    // Before Navigate: the engine may raise NavigationStarting inside the call.
    load::program_navigated(load_);
    program_loads_.push_back(address);
    load_address_ = std::move(address);
    ::KillTimer(parent_, commit_timer);
    ::KillTimer(parent_, retry_timer);
}

Result<void> WebViewHost::load(const std::wstring& url) {
    program_navigates(url);
    const HRESULT hr = view_->vtbl->Navigate(view_.get(), url.c_str());
    if (FAILED(hr)) return std::unexpected(Error{"WebView2 navigation: " + hresult_text(hr)});
    if (load::from_network(narrow(url), narrow(asset_origin)))
        ::SetTimer(parent_, commit_timer, static_cast<UINT>(std::chrono::milliseconds(page_load_bound).count()),
                   nullptr);
    return {};
}

Result<void> WebViewHost::reload() { return apply(waiting::reload(waiting_)); }

void WebViewHost::evaluate(std::string script) {
    // WebView2 itself keeps a script asked for after NavigationStarting for the document that
    // navigation brings (documented on ICoreWebView2::ExecuteScript): no load of the page's own
    // loses it.
    [[maybe_unused]] auto ran = apply(waiting::script(waiting_, std::move(script), false));
}

Result<void> WebViewHost::apply(waiting::Steps steps) {
    if (steps.stop_bound) ::KillTimer(parent_, start_bound_timer);
    if (steps.start_bound &&
        !::SetTimer(parent_, start_bound_timer, static_cast<UINT>(waiting::start_page_bound.count()), nullptr))
        return apply(waiting::bound_passed(waiting_));
    Result<void> result;
    if (steps.load) result = load(widen(*steps.load));
    if (steps.reload) {
        // The program's own reload: the policy lets it through on the built-in pages too.
        if (TaskTextPtr uri; SUCCEEDED(view_->vtbl->get_Source(view_.get(), uri.out())) && uri)
            program_navigates(uri.get());
        if (const HRESULT hr = view_->vtbl->Reload(view_.get()); FAILED(hr))
            result = std::unexpected(Error{"WebView2 reload: " + hresult_text(hr)});
    }
    for (const auto& script : steps.run) view_->vtbl->ExecuteScript(view_.get(), widen(script).c_str(), nullptr);
    return result;
}

void WebViewHost::loaded(bool committed) {
    if (committed) waiting::load_committed(waiting_);
    const bool start_page = !waiting_.start_loaded;
    // Scripts waiting for the document run now, before the program hears of a failure (its answer
    // navigates again and queues scripts of its own).
    [[maybe_unused]] auto applied = apply(waiting::load_ended(waiting_));
    // WebView2 reports no frame. A loaded document is drawn with the next frames of the
    // compositor (about 17 ms each at 60 Hz); a few of them later, it stands for the first frame.
    if (start_page && !::SetTimer(parent_, first_frame_timer, 100, nullptr)) on_timer(first_frame_timer);
}

void WebViewHost::on_timer(UINT_PTR timer) {
    if (timer == commit_timer) {
        ::KillTimer(parent_, commit_timer);
        ::KillTimer(parent_, retry_timer);
        // The navigation has been judged; its cancelled ending, which Stop brings, is no news.
        load_ = load::State{.failure_reported = load_.failure_reported};
        view_->vtbl->Stop(view_.get());
        if (events_.failure) events_.failure(RunEventKind::page_load_timed_out);
        return;
    }
    if (timer == retry_timer) {
        ::KillTimer(parent_, retry_timer);
        judged(load::retry_bound_passed(load_));
        return;
    }
    if (timer == first_frame_timer || timer == start_bound_timer) {
        ::KillTimer(parent_, timer);
        [[maybe_unused]] auto left =
            apply(timer == first_frame_timer ? waiting::start_page_painted(waiting_) : waiting::bound_passed(waiting_));
    }
}

void WebViewHost::fit(HWND parent) {
    RECT client{};
    ::GetClientRect(parent, &client);
    if (controller_) controller_->vtbl->put_Bounds(controller_.get(), client);
}

void WebViewHost::parent_moved() {
    if (controller_) controller_->vtbl->NotifyParentWindowPositionChanged(controller_.get());
}

void WebViewHost::focus() {
    if (controller_) controller_->vtbl->MoveFocus(controller_.get(), move_focus_programmatic);
}

HRESULT WebViewHost::serve(WebResourceRequestedEventArgs* args) {
    Ref<WebResourceRequest> request;
    if (FAILED(args->vtbl->get_Request(args, request.out())) || !request) return S_OK;
    TaskTextPtr uri;
    if (FAILED(request->vtbl->get_Uri(request.get(), uri.out())) || !uri) return S_OK;
    std::wstring_view address(uri.get());
    if (!address.starts_with(asset_origin)) return answer_leaving(args, request.get(), address);
    auto rest = address.substr(asset_origin.size());
    rest = rest.substr(0, rest.find_first_of(L"?#"));
    const std::string path = "/" + narrow(rest);

    const auto asset = assets_.find(path);
    const bool found = asset != assets_.end();
    // The bytes are the program's own and live as long as it does; the stream copies them.
    const std::string_view bytes = found ? asset->second.bytes : std::string_view("Not Found");
    IStream* stream = ::SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()));
    if (!stream) return E_OUTOFMEMORY;
    const std::wstring headers =
        L"Content-Type: " + (found ? widen(asset->second.mime_type) : std::wstring(L"text/plain; charset=utf-8"));
    Ref<WebResourceResponse> response;
    const HRESULT hr = engine_->environment->vtbl->CreateWebResourceResponse(
        engine_->environment.get(), stream, found ? 200 : 404, found ? L"OK" : L"Not Found", headers.c_str(),
        response.out());
    stream->Release();
    if (FAILED(hr) || !response) return hr;
    return args->vtbl->put_Response(args, response.get());
}

}  // namespace shell::win32
