// A stand-in for the WebView2 engine DLL, for tests under Wine where the real one cannot run.
// It implements just enough of the environment, controller, web view and settings to record
// what the host asks of it, one line per request, in the file ROVAROV_TEST_ENGINE_LOG names:
//   environment <check running instance> <runtime type> <user data folder>
//   controller | visible <0|1> | bounds <left> <top> <right> <bottom> | focus | close
//   setting <name> <value> | filter <uri> <context> | navigate <uri>
//   served <uri> <status> <reason> <headers> <bytes>  (the body itself goes to <log>.served)
//   fetched <uri> <status> <bytes>  (an http address no filter serves, asked of its server)
//   completed <navigation id>
//   script <FILETIME> <script>
//   starting <uri> cancel <0|1>   (NavigationStarting for each Navigate, as the real engine raises it)
//   event <kind> <details> -> <what the host's handlers decided>
// Once the first page off the built-in origin has loaded, the events ROVAROV_TEST_ENGINE_EVENTS
// lists (";"-separated) are raised: "navigation <uri> <user 0|1> <redirect 0|1>",
// "new-window <uri> <user 0|1>", "permission <kind>", "download", "external <uri>"; "{page}"
// stands for the loaded page's address.
// ROVAROV_TEST_ENGINE_OLD=1 answers no interface newer than the first release's (Settings3,
// ICoreWebView2_4, ICoreWebView2_18), as an old runtime would.
//   reload | stop | background <A> <R> <G> <B>
// A navigation to a server that refuses the connection fails (cannot connect), as the real
// engine's does.
// A fetched page that its server answered with 200 is "shown": a child window over the web
// view's bounds with the interface's colours and the page's title; any other answer leaves it
// white, as an engine's error page would be.
// Navigations complete asynchronously, through the host's message loop, after
// ROVAROV_TEST_ENGINE_LOAD_MS milliseconds (default 0); ROVAROV_TEST_ENGINE_FAIL=environment
// or =controller makes that step fail. ROVAROV_TEST_ENGINE_FAULT makes the engine fail as the
// real one does, after a page that is not built in: =navigation (it fails to load: cannot
// connect), =hang (it never commits), =render (its render process exits, each time), =browser
// (the browser process exits, once), =fullscreen (the page enters full screen, and leaves it
// ROVAROV_TEST_ENGINE_FULLSCREEN_MS later). ROVAROV_TEST_ENGINE_OLD=1 answers like a runtime
// without ICoreWebView2Controller2.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "webview2_abi.hpp"

namespace {

using namespace webview2;

std::wstring variable(const wchar_t* name) {
    wchar_t value[4096];
    const DWORD length = ::GetEnvironmentVariableW(name, value, 4096);
    return length && length < 4096 ? std::wstring(value, length) : std::wstring();
}

std::string utf8(std::wstring_view text) {
    if (text.empty()) return {};
    std::string out(static_cast<std::size_t>(::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                                                  nullptr, 0, nullptr, nullptr)),
                    '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                          static_cast<int>(out.size()), nullptr, nullptr);
    return out;
}

void write_file(const std::wstring& path, const std::string& bytes, bool append) {
    HANDLE file = ::CreateFileW(path.c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
}

void record(const std::string& line) {
    if (const auto log = variable(L"ROVAROV_TEST_ENGINE_LOG"); !log.empty()) write_file(log, line + "\n", true);
}

// Work for later, run from the host's message loop like the real engine's callbacks.
void later(unsigned milliseconds, std::function<void()> work) {
    static std::map<UINT_PTR, std::function<void()>> queued;
    const UINT_PTR id = ::SetTimer(nullptr, 0, milliseconds, [](HWND, UINT, UINT_PTR id, DWORD) {
        ::KillTimer(nullptr, id);
        auto it = queued.find(id);
        if (it == queued.end()) return;
        auto run = std::move(it->second);
        queued.erase(it);
        run();
    });
    queued[id] = std::move(work);
}

HRESULT STDMETHODCALLTYPE not_implemented() { return E_NOTIMPL; }
// Every slot the host has no business calling.
template <class Table>
void fill_unused(Table& table) {
    auto** slots = reinterpret_cast<void**>(&table);
    for (std::size_t i = 0; i < sizeof(Table) / sizeof(void*); ++i)
        if (!slots[i]) slots[i] = reinterpret_cast<void*>(&not_implemented);
}

// A reference-counted object behind one of the declared interfaces.
// The interface record comes first, so the interface pointer is the object's address.
template <class Interface>
struct Object {
    using Face = Interface;
    Interface face;
    std::atomic<ULONG> references{1};
    const GUID* iid = nullptr;
    void (*destroy)(Object*) = nullptr;
    bool (*also)(REFIID) = nullptr;  // newer interfaces the same object answers for
};

template <class Interface>
Object<Interface>* object_of(Interface* face) {
    return reinterpret_cast<Object<Interface>*>(face);
}

template <class T>
T* make(const decltype(T::face.vtbl) table, const GUID& iid) {
    auto* object = new T;
    object->face.vtbl = table;
    object->iid = &iid;
    object->destroy = [](Object<typename T::Face>* self) { delete static_cast<T*>(self); };
    return object;
}

template <class Interface>
UnknownSlots<Interface> unknown_slots() {
    return {
        [](Interface* self, REFIID wanted, void** out) -> HRESULT {
            const auto* object = object_of(self);
            if (!IsEqualGUID(wanted, iid_unknown) && !IsEqualGUID(wanted, *object->iid) &&
                !(object->also && object->also(wanted))) {
                *out = nullptr;
                return E_NOINTERFACE;
            }
            ++object_of(self)->references;
            *out = self;
            return S_OK;
        },
        [](Interface* self) -> ULONG { return ++object_of(self)->references; },
        [](Interface* self) -> ULONG {
            const ULONG left = --object_of(self)->references;
            if (left == 0) object_of(self)->destroy(object_of(self));
            return left;
        },
    };
}

struct SettingsObject : Object<Settings> {};
struct RequestObject : Object<WebResourceRequest> {
    std::wstring uri;
};
struct ResponseObject : Object<WebResourceResponse> {
    std::string body;
    int status = 0;
    std::wstring reason, headers;
};
struct RequestArgsObject : Object<WebResourceRequestedEventArgs> {
    RequestObject* request = nullptr;
    ResponseObject* response = nullptr;
    ~RequestArgsObject() {
        request->face.vtbl->unknown.Release(&request->face);
        if (response) response->face.vtbl->unknown.Release(&response->face);
    }
};
struct CompletedArgsObject : Object<NavigationCompletedEventArgs> {
    UINT64 id = 0;
    bool success = true;
    int status = 0;
};
struct FailedArgsObject : Object<ProcessFailedEventArgs> {
    int kind = 0;
};
struct WebViewObject : Object<WebView> {
    HWND parent = nullptr;
    HWND page = nullptr;  // what the engine "shows" of a fetched page
    RECT bounds{};
    std::vector<std::wstring> filters;
    std::map<std::int64_t, WebResourceRequestedEventHandler*> resource_handlers;
    std::map<std::int64_t, NavigationCompletedEventHandler*> completed_handlers;
    std::map<std::int64_t, NavigationStartingEventHandler*> starting_handlers;
    std::map<std::int64_t, NewWindowRequestedEventHandler*> new_window_handlers;
    std::map<std::int64_t, PermissionRequestedEventHandler*> permission_handlers;
    std::map<std::int64_t, DownloadStartingEventHandler*> download_handlers;
    std::map<std::int64_t, LaunchingExternalUriSchemeEventHandler*> external_handlers;
    bool events_raised = false;
    std::map<std::int64_t, ProcessFailedEventHandler*> failed_handlers;
    std::map<std::int64_t, ContainsFullScreenElementChangedEventHandler*> full_screen_handlers;
    std::int64_t next_token = 1;
    UINT64 navigations = 0;
    std::wstring source;
    bool full_screen = false;
};

struct ControllerObject : Object<Controller> {
    WebViewObject* view = nullptr;
};
struct EnvironmentObject : Object<Environment> {};

std::string flag(BOOL value) { return value ? "1" : "0"; }

bool old_runtime() { return variable(L"ROVAROV_TEST_ENGINE_OLD") == L"1"; }

const Settings3Vtbl settings_table = [] {
    Settings3Vtbl t3{};
    SettingsVtbl& t = t3.base;
    t.unknown = unknown_slots<Settings>();
#define PUT(name)                                                    \
    t.name = [](Settings*, BOOL value) -> HRESULT {                  \
        record(std::string("setting ") + (#name + 4) + " " + flag(value)); \
        return S_OK;                                                 \
    }
    PUT(put_IsScriptEnabled);
    PUT(put_IsWebMessageEnabled);
    PUT(put_AreDefaultScriptDialogsEnabled);
    PUT(put_IsStatusBarEnabled);
    PUT(put_AreDevToolsEnabled);
    PUT(put_AreDefaultContextMenusEnabled);
    PUT(put_AreHostObjectsAllowed);
    PUT(put_IsZoomControlEnabled);
    PUT(put_IsBuiltInErrorPageEnabled);
#undef PUT
    t3.put_AreBrowserAcceleratorKeysEnabled = [](Settings3*, BOOL value) -> HRESULT {
        record(std::string("setting AreBrowserAcceleratorKeysEnabled ") + flag(value));
        return S_OK;
    };
    fill_unused(t3);
    return t3;
}();

const WebResourceRequestVtbl request_table = [] {
    WebResourceRequestVtbl t{};
    t.unknown = unknown_slots<WebResourceRequest>();
    t.get_Uri = [](WebResourceRequest* self, LPWSTR* uri) -> HRESULT {
        const auto& text = static_cast<RequestObject*>(object_of(self))->uri;
        *uri = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
        std::copy(text.c_str(), text.c_str() + text.size() + 1, *uri);
        return S_OK;
    };
    fill_unused(t);
    return t;
}();

const WebResourceResponseVtbl response_table = [] {
    WebResourceResponseVtbl t{};
    t.unknown = unknown_slots<WebResourceResponse>();
    fill_unused(t);
    return t;
}();

const WebResourceRequestedEventArgsVtbl request_args_table = [] {
    WebResourceRequestedEventArgsVtbl t{};
    t.unknown = unknown_slots<WebResourceRequestedEventArgs>();
    t.get_Request = [](WebResourceRequestedEventArgs* self, WebResourceRequest** request) -> HRESULT {
        auto* args = static_cast<RequestArgsObject*>(object_of(self));
        ++args->request->references;
        *request = &args->request->face;
        return S_OK;
    };
    t.put_Response = [](WebResourceRequestedEventArgs* self, WebResourceResponse* response) -> HRESULT {
        auto* args = static_cast<RequestArgsObject*>(object_of(self));
        if (args->response) args->response->face.vtbl->unknown.Release(&args->response->face);
        args->response = static_cast<ResponseObject*>(object_of(response));
        ++args->response->references;
        return S_OK;
    };
    fill_unused(t);
    return t;
}();

const NavigationCompletedEventArgsVtbl completed_args_table = [] {
    NavigationCompletedEventArgsVtbl t{};
    t.unknown = unknown_slots<NavigationCompletedEventArgs>();
    t.get_IsSuccess = [](NavigationCompletedEventArgs* self, BOOL* success) -> HRESULT {
        *success = static_cast<CompletedArgsObject*>(object_of(self))->success;
        return S_OK;
    };
    t.get_WebErrorStatus = [](NavigationCompletedEventArgs* self, int* status) -> HRESULT {
        *status = static_cast<CompletedArgsObject*>(object_of(self))->status;
        return S_OK;
    };
    t.get_NavigationId = [](NavigationCompletedEventArgs* self, UINT64* id) -> HRESULT {
        *id = static_cast<CompletedArgsObject*>(object_of(self))->id;
        return S_OK;
    };
    fill_unused(t);
    return t;
}();

const ProcessFailedEventArgsVtbl failed_args_table = [] {
    ProcessFailedEventArgsVtbl t{};
    t.unknown = unknown_slots<ProcessFailedEventArgs>();
    t.get_ProcessFailedKind = [](ProcessFailedEventArgs* self, int* kind) -> HRESULT {
        *kind = static_cast<FailedArgsObject*>(object_of(self))->kind;
        return S_OK;
    };
    fill_unused(t);
    return t;
}();

std::wstring fault() { return variable(L"ROVAROV_TEST_ENGINE_FAULT"); }

void fail_process(WebViewObject* view, int kind) {
    record("process failed " + std::to_string(kind));
    auto* args = make<FailedArgsObject>(&failed_args_table, iid_process_failed_event_args);
    args->kind = kind;
    auto handlers = view->failed_handlers;
    for (auto& [token, handler] : handlers) handler->vtbl->Invoke(handler, &view->face, &args->face);
    args->face.vtbl->unknown.Release(&args->face);
}

void set_full_screen(WebViewObject* view, bool on) {
    view->full_screen = on;
    auto handlers = view->full_screen_handlers;
    for (auto& [token, handler] : handlers) handler->vtbl->Invoke(handler, &view->face, nullptr);
}

// What the real engine would do after a page from the network loaded, as the fault asks.
void after_network_page(WebViewObject* view) {
    const auto asked = fault();
    static bool browser_gone = false;
    ++view->references;  // held by the pending work
    auto release = [view] { view->face.vtbl->unknown.Release(&view->face); };
    if (asked == L"render") {
        later(0, [view, release] { fail_process(view, 1); release(); });
    } else if (asked == L"browser" && !std::exchange(browser_gone, true)) {
        later(0, [view, release] { fail_process(view, 0); release(); });
    } else if (asked == L"fullscreen") {
        const auto text = variable(L"ROVAROV_TEST_ENGINE_FULLSCREEN_MS");
        const unsigned stay = text.empty() ? 2000 : static_cast<unsigned>(std::stoul(text));
        later(0, [view, stay, release] {
            set_full_screen(view, true);
            later(stay, [view, release] { set_full_screen(view, false); release(); });
        });
    } else {
        release();
    }
}

struct Fetched {
    DWORD status = 0;  // 0: no answer
    std::string body;
    bool refused = false;  // nothing listens on the server's port
};

// Asks the page's own server for it, as an engine would (WinHTTP, bounded waits).
Fetched fetch(const std::wstring& uri) {
    Fetched result;
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    wchar_t host[256], path[2048];
    parts.lpszHostName = host;
    parts.dwHostNameLength = 256;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = 2048;
    if (!::WinHttpCrackUrl(uri.c_str(), 0, 0, &parts)) return result;
    HINTERNET session = ::WinHttpOpen(L"RovarovTestEngine", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                      WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session) return result;
    ::WinHttpSetTimeouts(session, 10000, 10000, 10000, 10000);
    HINTERNET connection = ::WinHttpConnect(session, host, parts.nPort, 0);
    HINTERNET request = connection ? ::WinHttpOpenRequest(connection, L"GET", path, nullptr, WINHTTP_NO_REFERER,
                                                          WINHTTP_DEFAULT_ACCEPT_TYPES, 0)
                                   : nullptr;
    const bool sent =
        request && ::WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0);
    result.refused = request && !sent && ::GetLastError() == ERROR_WINHTTP_CANNOT_CONNECT;
    if (sent && ::WinHttpReceiveResponse(request, nullptr)) {
        DWORD size = sizeof result.status;
        ::WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                              &result.status, &size, WINHTTP_NO_HEADER_INDEX);
        char chunk[4096];
        DWORD got = 0;
        while (::WinHttpReadData(request, chunk, sizeof chunk, &got) && got > 0) result.body.append(chunk, got);
    }
    for (HINTERNET handle : {request, connection, session})
        if (handle) ::WinHttpCloseHandle(handle);
    return result;
}

// The shown page: its title and whether its server answered 200, painted in the colours of the
// reference interface (resources/app/tv/style.css: --bg #14120f, --text #f3ede3).
struct Page {
    std::wstring title;
    bool loaded = false;
};

LRESULT CALLBACK page_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* page = reinterpret_cast<Page*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = ::BeginPaint(window, &paint);
        RECT area;
        ::GetClientRect(window, &area);
        const bool loaded = page && page->loaded;
        HBRUSH background = ::CreateSolidBrush(loaded ? RGB(0x14, 0x12, 0x0f) : RGB(0xff, 0xff, 0xff));
        ::FillRect(dc, &area, background);
        ::DeleteObject(background);
        if (loaded) {
            HFONT font = ::CreateFontW(-(area.bottom - area.top) / 8, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0,
                                       0, 0, L"Arial");
            HGDIOBJ old = ::SelectObject(dc, font);
            ::SetBkMode(dc, TRANSPARENT);
            ::SetTextColor(dc, RGB(0xf3, 0xed, 0xe3));
            ::DrawTextW(dc, page->title.c_str(), -1, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
            ::SelectObject(dc, old);
            ::DeleteObject(font);
        }
        ::EndPaint(window, &paint);
        return 0;
    }
    case WM_NCDESTROY:
        delete page;
        break;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

void show_page(WebViewObject* view, const Fetched& fetched) {
    if (!view->parent) return;
    auto* page = new Page;
    page->loaded = fetched.status == 200;
    if (const auto start = fetched.body.find("<title>"); start != std::string::npos) {
        const auto end = fetched.body.find("</title>", start);
        const auto text = fetched.body.substr(start + 7, end == std::string::npos ? 0 : end - start - 7);
        page->title.assign(text.begin(), text.end());  // the reference interface's title is ASCII
    }
    if (view->page) ::DestroyWindow(view->page);
    static const ATOM page_class = [] {
        WNDCLASSW kind{};
        kind.lpfnWndProc = page_procedure;
        kind.hInstance = ::GetModuleHandleW(L"EmbeddedBrowserWebView.dll");
        kind.lpszClassName = L"RovarovTestEnginePage";
        return ::RegisterClassW(&kind);
    }();
    RECT area = view->bounds;
    if (area.right <= area.left) ::GetClientRect(view->parent, &area);
    view->page = ::CreateWindowExW(0, reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(page_class)), L"",
                                   WS_CHILD | WS_VISIBLE, area.left, area.top, area.right - area.left,
                                   area.bottom - area.top, view->parent, nullptr,
                                   ::GetModuleHandleW(L"EmbeddedBrowserWebView.dll"), nullptr);
    if (!view->page) {
        delete page;
        return;
    }
    ::SetWindowLongPtrW(view->page, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(page));
    ::InvalidateRect(view->page, nullptr, TRUE);
}

bool matches(const std::wstring& filter, const std::wstring& uri) {
    if (filter.ends_with(L'*')) return uri.starts_with(std::wstring_view(filter).substr(0, filter.size() - 1));
    return uri == filter;
}

void complete_navigation(WebViewObject* view, std::wstring uri) {
    bool built_in = false, refused = false;
    const bool filtered = std::any_of(view->filters.begin(), view->filters.end(),
                                      [&](const std::wstring& filter) { return matches(filter, uri); });
    if (!filtered && uri.starts_with(L"http://")) {
        const auto fetched = fetch(uri);
        refused = fetched.refused;
        record("fetched " + utf8(uri) + " " + std::to_string(fetched.status) + " " + std::to_string(fetched.body.size()));
        show_page(view, fetched);
    }
    for (const auto& filter : view->filters) {
        if (!matches(filter, uri)) continue;
        built_in = true;
        auto* args = make<RequestArgsObject>(&request_args_table, iid_web_resource_requested_event_args);
        args->request = make<RequestObject>(&request_table, iid_web_resource_request);
        args->request->uri = uri;
        auto handlers = view->resource_handlers;
        for (auto& [token, handler] : handlers) handler->vtbl->Invoke(handler, &view->face, &args->face);
        if (const auto* response = args->response) {
            record("served " + utf8(uri) + " " + std::to_string(response->status) + " " + utf8(response->reason) + " " +
                   utf8(response->headers) + " " + std::to_string(response->body.size()));
            write_file(variable(L"ROVAROV_TEST_ENGINE_LOG") + L".served", response->body, false);
        } else {
            record("served " + utf8(uri) + " none");
        }
        args->face.vtbl->unknown.Release(&args->face);
        break;
    }
    auto* args = make<CompletedArgsObject>(&completed_args_table, iid_navigation_completed_event_args);
    args->id = ++view->navigations;
    view->source = uri;
    // The real engine fails a navigation to a port nobody listens on with CANNOT_CONNECT too.
    if (!built_in && (fault() == L"navigation" || refused)) {
        args->success = false;
        args->status = 12;  // COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT
    }
    record("completed " + std::to_string(args->id) + (args->success ? "" : " failed"));
    auto handlers = view->completed_handlers;
    for (auto& [token, handler] : handlers) handler->vtbl->Invoke(handler, &view->face, &args->face);
    args->face.vtbl->unknown.Release(&args->face);
    if (!built_in) after_network_page(view);
}

unsigned load_delay() {
    const auto text = variable(L"ROVAROV_TEST_ENGINE_LOAD_MS");
    return text.empty() ? 0 : static_cast<unsigned>(std::stoul(text));
}

std::wstring wide(std::string_view text) {
    std::wstring out;
    for (char c : text) out += static_cast<wchar_t>(static_cast<unsigned char>(c));  // the events are ASCII
    return out;
}

LPWSTR task_copy(const std::wstring& text) {
    auto* copy = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    std::copy(text.c_str(), text.c_str() + text.size() + 1, copy);
    return copy;
}

struct StartingArgsObject : Object<NavigationStartingEventArgs> {
    std::wstring uri;
    BOOL user = FALSE, redirect = FALSE, cancel = FALSE;
};
struct NewWindowArgsObject : Object<NewWindowRequestedEventArgs> {
    std::wstring uri;
    BOOL user = FALSE, handled = FALSE;
};
struct PermissionArgsObject : Object<PermissionRequestedEventArgs> {
    int kind = 0, state = 0;
};
struct DownloadArgsObject : Object<DownloadStartingEventArgs> {
    BOOL cancel = FALSE, handled = FALSE;
};
struct ExternalArgsObject : Object<LaunchingExternalUriSchemeEventArgs> {
    std::wstring uri;
    BOOL cancel = FALSE;
};

template <class T>
T& self_of(typename T::Face* face) {
    return *static_cast<T*>(object_of(face));
}

const NavigationStartingEventArgsVtbl starting_args_table = [] {
    NavigationStartingEventArgsVtbl t{};
    t.unknown = unknown_slots<NavigationStartingEventArgs>();
    t.get_Uri = [](NavigationStartingEventArgs* self, LPWSTR* uri) -> HRESULT {
        *uri = task_copy(self_of<StartingArgsObject>(self).uri);
        return S_OK;
    };
    t.get_IsUserInitiated = [](NavigationStartingEventArgs* self, BOOL* value) -> HRESULT {
        *value = self_of<StartingArgsObject>(self).user;
        return S_OK;
    };
    t.get_IsRedirected = [](NavigationStartingEventArgs* self, BOOL* value) -> HRESULT {
        *value = self_of<StartingArgsObject>(self).redirect;
        return S_OK;
    };
    t.put_Cancel = [](NavigationStartingEventArgs* self, BOOL value) -> HRESULT {
        self_of<StartingArgsObject>(self).cancel = value;
        return S_OK;
    };
    fill_unused(t);
    return t;
}();

const NewWindowRequestedEventArgsVtbl new_window_args_table = [] {
    NewWindowRequestedEventArgsVtbl t{};
    t.unknown = unknown_slots<NewWindowRequestedEventArgs>();
    t.get_Uri = [](NewWindowRequestedEventArgs* self, LPWSTR* uri) -> HRESULT {
        *uri = task_copy(self_of<NewWindowArgsObject>(self).uri);
        return S_OK;
    };
    t.put_Handled = [](NewWindowRequestedEventArgs* self, BOOL value) -> HRESULT {
        self_of<NewWindowArgsObject>(self).handled = value;
        return S_OK;
    };
    t.get_IsUserInitiated = [](NewWindowRequestedEventArgs* self, BOOL* value) -> HRESULT {
        *value = self_of<NewWindowArgsObject>(self).user;
        return S_OK;
    };
    fill_unused(t);
    return t;
}();

const PermissionRequestedEventArgsVtbl permission_args_table = [] {
    PermissionRequestedEventArgsVtbl t{};
    t.unknown = unknown_slots<PermissionRequestedEventArgs>();
    t.get_PermissionKind = [](PermissionRequestedEventArgs* self, int* kind) -> HRESULT {
        *kind = self_of<PermissionArgsObject>(self).kind;
        return S_OK;
    };
    t.put_State = [](PermissionRequestedEventArgs* self, int state) -> HRESULT {
        self_of<PermissionArgsObject>(self).state = state;
        return S_OK;
    };
    fill_unused(t);
    return t;
}();

const DownloadStartingEventArgsVtbl download_args_table = [] {
    DownloadStartingEventArgsVtbl t{};
    t.unknown = unknown_slots<DownloadStartingEventArgs>();
    t.put_Cancel = [](DownloadStartingEventArgs* self, BOOL value) -> HRESULT {
        self_of<DownloadArgsObject>(self).cancel = value;
        return S_OK;
    };
    t.put_Handled = [](DownloadStartingEventArgs* self, BOOL value) -> HRESULT {
        self_of<DownloadArgsObject>(self).handled = value;
        return S_OK;
    };
    fill_unused(t);
    return t;
}();

const LaunchingExternalUriSchemeEventArgsVtbl external_args_table = [] {
    LaunchingExternalUriSchemeEventArgsVtbl t{};
    t.unknown = unknown_slots<LaunchingExternalUriSchemeEventArgs>();
    t.get_Uri = [](LaunchingExternalUriSchemeEventArgs* self, LPWSTR* uri) -> HRESULT {
        *uri = task_copy(self_of<ExternalArgsObject>(self).uri);
        return S_OK;
    };
    t.put_Cancel = [](LaunchingExternalUriSchemeEventArgs* self, BOOL value) -> HRESULT {
        self_of<ExternalArgsObject>(self).cancel = value;
        return S_OK;
    };
    fill_unused(t);
    return t;
}();

template <class Handler, std::map<std::int64_t, Handler*> WebViewObject::*handlers>
HRESULT STDMETHODCALLTYPE add_handler(WebView* self, Handler* handler, EventRegistrationToken* token) {
    auto* view = static_cast<WebViewObject*>(object_of(self));
    handler->vtbl->unknown.AddRef(handler);
    token->value = view->next_token++;
    (view->*handlers)[token->value] = handler;
    return S_OK;
}

template <class Handler, std::map<std::int64_t, Handler*> WebViewObject::*handlers>
HRESULT STDMETHODCALLTYPE remove_handler(WebView* self, EventRegistrationToken token) {
    auto* view = static_cast<WebViewObject*>(object_of(self));
    if (auto it = (view->*handlers).find(token.value); it != (view->*handlers).end()) {
        it->second->vtbl->unknown.Release(it->second);
        (view->*handlers).erase(it);
    }
    return S_OK;
}

// Raises one event to the handlers the host added; false when it added none.
template <class Handler, class Args>
bool raise(WebViewObject* view, std::map<std::int64_t, Handler*> WebViewObject::*handlers, Args* args) {
    auto copy = view->*handlers;
    for (auto& [token, handler] : copy) handler->vtbl->Invoke(handler, &view->face, &args->face);
    return !copy.empty();
}

void raise_events(WebViewObject* view, const std::string& page) {
    std::string list = utf8(variable(L"ROVAROV_TEST_ENGINE_EVENTS"));
    // "{page}" stands for the address of the page just loaded.
    for (auto at = list.find("{page}"); at != std::string::npos; at = list.find("{page}", at + page.size()))
        list.replace(at, 6, page);
    for (std::size_t start = 0; start < list.size();) {
        const auto end = std::min(list.find(';', start), list.size());
        std::vector<std::string> word;
        for (std::size_t at = start; at < end;) {
            const auto space = std::min(list.find(' ', at), end);
            if (space > at) word.push_back(list.substr(at, space - at));
            at = space + 1;
        }
        start = end + 1;
        if (word.empty()) continue;
        const auto arg = [&](std::size_t i) { return i < word.size() ? word[i] : std::string("0"); };
        std::string line = "event";
        for (const auto& w : word) line += " " + w;
        line += " ->";
        if (word[0] == "navigation") {
            auto* args = make<StartingArgsObject>(&starting_args_table, iid_navigation_starting_event_args);
            args->uri = wide(arg(1));
            args->user = arg(2) == "1";
            args->redirect = arg(3) == "1";
            line += raise(view, &WebViewObject::starting_handlers, args) ? " cancel " + flag(args->cancel) : " no handler";
            args->face.vtbl->unknown.Release(&args->face);
        } else if (word[0] == "new-window") {
            auto* args = make<NewWindowArgsObject>(&new_window_args_table, iid_new_window_requested_event_args);
            args->uri = wide(arg(1));
            args->user = arg(2) == "1";
            line += raise(view, &WebViewObject::new_window_handlers, args) ? " handled " + flag(args->handled) : " no handler";
            args->face.vtbl->unknown.Release(&args->face);
        } else if (word[0] == "permission") {
            auto* args = make<PermissionArgsObject>(&permission_args_table, iid_permission_requested_event_args);
            args->kind = std::stoi(arg(1));
            line += raise(view, &WebViewObject::permission_handlers, args) ? " state " + std::to_string(args->state)
                                                                            : " no handler";
            args->face.vtbl->unknown.Release(&args->face);
        } else if (word[0] == "download") {
            auto* args = make<DownloadArgsObject>(&download_args_table, iid_download_starting_event_args);
            line += raise(view, &WebViewObject::download_handlers, args)
                        ? " cancel " + flag(args->cancel) + " handled " + flag(args->handled)
                        : " no handler";
            args->face.vtbl->unknown.Release(&args->face);
        } else if (word[0] == "external") {
            auto* args = make<ExternalArgsObject>(&external_args_table, iid_launching_external_uri_scheme_event_args);
            args->uri = wide(arg(1));
            line += raise(view, &WebViewObject::external_handlers, args) ? " cancel " + flag(args->cancel) : " no handler";
            args->face.vtbl->unknown.Release(&args->face);
        }
        record(line);
    }
    record("events done");
}

void start_navigation(WebViewObject* view, std::wstring uri) {
    // The real engine asks NavigationStarting about the host's own navigations and reloads too.
    auto* starting = make<StartingArgsObject>(&starting_args_table, iid_navigation_starting_event_args);
    starting->uri = uri;
    raise(view, &WebViewObject::starting_handlers, starting);
    const BOOL cancelled = starting->cancel;
    starting->face.vtbl->unknown.Release(&starting->face);
    record("starting " + utf8(uri) + " cancel " + flag(cancelled));
    if (cancelled) return;
    // A page that never commits: nothing more happens.
    if (fault() == L"hang" && !uri.starts_with(L"http://rovarov.localhost/")) return;
    ++view->references;  // held by the pending work
    later(load_delay(), [view, target = std::move(uri)] {
        complete_navigation(view, target);
        if (!target.starts_with(L"http://rovarov.localhost/") && !std::exchange(view->events_raised, true))
            raise_events(view, utf8(target));
        view->face.vtbl->unknown.Release(&view->face);
    });
}

const WebView18Vtbl view_table = [] {
    WebView18Vtbl t18{};
    WebViewVtbl& t = t18.base.base;
    t.unknown = unknown_slots<WebView>();
    t.add_NavigationStarting = &add_handler<NavigationStartingEventHandler, &WebViewObject::starting_handlers>;
    t.remove_NavigationStarting = &remove_handler<NavigationStartingEventHandler, &WebViewObject::starting_handlers>;
    t.add_NewWindowRequested = &add_handler<NewWindowRequestedEventHandler, &WebViewObject::new_window_handlers>;
    t.remove_NewWindowRequested = &remove_handler<NewWindowRequestedEventHandler, &WebViewObject::new_window_handlers>;
    t.add_PermissionRequested = &add_handler<PermissionRequestedEventHandler, &WebViewObject::permission_handlers>;
    t.remove_PermissionRequested = &remove_handler<PermissionRequestedEventHandler, &WebViewObject::permission_handlers>;
    t18.base.add_DownloadStarting = &add_handler<DownloadStartingEventHandler, &WebViewObject::download_handlers>;
    t18.base.remove_DownloadStarting = &remove_handler<DownloadStartingEventHandler, &WebViewObject::download_handlers>;
    t18.add_LaunchingExternalUriScheme =
        &add_handler<LaunchingExternalUriSchemeEventHandler, &WebViewObject::external_handlers>;
    t18.remove_LaunchingExternalUriScheme =
        &remove_handler<LaunchingExternalUriSchemeEventHandler, &WebViewObject::external_handlers>;
    t.get_Settings = [](WebView*, Settings** settings) -> HRESULT {
        auto* object = make<SettingsObject>(&settings_table.base, iid_settings);
        object->also = [](REFIID wanted) { return !old_runtime() && IsEqualGUID(wanted, iid_settings3); };
        *settings = &object->face;
        return S_OK;
    };
    t.Navigate = [](WebView* self, LPCWSTR uri) -> HRESULT {
        auto* view = static_cast<WebViewObject*>(object_of(self));
        record("navigate " + utf8(uri));
        start_navigation(view, uri);
        return S_OK;
    };
    t.get_Source = [](WebView* self, LPWSTR* uri) -> HRESULT {
        *uri = task_copy(static_cast<WebViewObject*>(object_of(self))->source);
        return S_OK;
    };
    t.Reload = [](WebView* self) -> HRESULT {
        auto* view = static_cast<WebViewObject*>(object_of(self));
        record("reload");
        start_navigation(view, view->source);
        return S_OK;
    };
    t.Stop = [](WebView*) -> HRESULT {
        record("stop");
        return S_OK;
    };
    t.add_ProcessFailed = &add_handler<ProcessFailedEventHandler, &WebViewObject::failed_handlers>;
    t.remove_ProcessFailed = &remove_handler<ProcessFailedEventHandler, &WebViewObject::failed_handlers>;
    t.add_ContainsFullScreenElementChanged =
        &add_handler<ContainsFullScreenElementChangedEventHandler, &WebViewObject::full_screen_handlers>;
    t.remove_ContainsFullScreenElementChanged =
        &remove_handler<ContainsFullScreenElementChangedEventHandler, &WebViewObject::full_screen_handlers>;
    t.get_ContainsFullScreenElement = [](WebView* self, BOOL* full) -> HRESULT {
        *full = static_cast<WebViewObject*>(object_of(self))->full_screen;
        return S_OK;
    };
    t.add_NavigationCompleted = [](WebView* self, NavigationCompletedEventHandler* handler,
                                   EventRegistrationToken* token) -> HRESULT {
        auto* view = static_cast<WebViewObject*>(object_of(self));
        handler->vtbl->unknown.AddRef(handler);
        token->value = view->next_token++;
        view->completed_handlers[token->value] = handler;
        return S_OK;
    };
    t.remove_NavigationCompleted = [](WebView* self, EventRegistrationToken token) -> HRESULT {
        auto* view = static_cast<WebViewObject*>(object_of(self));
        if (auto it = view->completed_handlers.find(token.value); it != view->completed_handlers.end()) {
            it->second->vtbl->unknown.Release(it->second);
            view->completed_handlers.erase(it);
        }
        return S_OK;
    };
    t.ExecuteScript = [](WebView*, LPCWSTR script, ExecuteScriptCompletedHandler* handler) -> HRESULT {
        FILETIME now{};
        ::GetSystemTimePreciseAsFileTime(&now);
        const auto filetime = static_cast<long long>(static_cast<unsigned long long>(now.dwHighDateTime) << 32 | now.dwLowDateTime);
        record("script " + std::to_string(filetime) + " " + utf8(script));
        if (handler) {
            handler->vtbl->unknown.AddRef(handler);
            later(0, [handler] {
                handler->vtbl->Invoke(handler, S_OK, L"null");
                handler->vtbl->unknown.Release(handler);
            });
        }
        return S_OK;
    };
    t.add_WebResourceRequested = [](WebView* self, WebResourceRequestedEventHandler* handler,
                                    EventRegistrationToken* token) -> HRESULT {
        auto* view = static_cast<WebViewObject*>(object_of(self));
        handler->vtbl->unknown.AddRef(handler);
        token->value = view->next_token++;
        view->resource_handlers[token->value] = handler;
        return S_OK;
    };
    t.remove_WebResourceRequested = [](WebView* self, EventRegistrationToken token) -> HRESULT {
        auto* view = static_cast<WebViewObject*>(object_of(self));
        if (auto it = view->resource_handlers.find(token.value); it != view->resource_handlers.end()) {
            it->second->vtbl->unknown.Release(it->second);
            view->resource_handlers.erase(it);
        }
        return S_OK;
    };
    t.AddWebResourceRequestedFilter = [](WebView* self, LPCWSTR uri, int context) -> HRESULT {
        record("filter " + utf8(uri) + " " + std::to_string(context));
        static_cast<WebViewObject*>(object_of(self))->filters.emplace_back(uri);
        return S_OK;
    };
    fill_unused(t18);
    return t18;
}();

const Controller2Vtbl controller_table = [] {
    Controller2Vtbl full{};
    ControllerVtbl& t = full.base;
    // The controller is also its Controller2, unless the engine plays an older runtime.
    t.unknown = unknown_slots<Controller>();
    t.unknown.QueryInterface = [](Controller* self, REFIID wanted, void** out) -> HRESULT {
        const bool second = IsEqualGUID(wanted, iid_controller2) && !old_runtime();
        if (!second && !IsEqualGUID(wanted, iid_unknown) && !IsEqualGUID(wanted, iid_controller)) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        ++object_of(self)->references;
        *out = self;
        return S_OK;
    };
    full.put_DefaultBackgroundColor = [](Controller2*, Color colour) -> HRESULT {
        record("background " + std::to_string(colour.A) + " " + std::to_string(colour.R) + " " +
               std::to_string(colour.G) + " " + std::to_string(colour.B));
        return S_OK;
    };
    t.put_IsVisible = [](Controller*, BOOL visible) -> HRESULT {
        record("visible " + flag(visible));
        return S_OK;
    };
    t.put_Bounds = [](Controller* self, RECT bounds) -> HRESULT {
        auto* view = static_cast<ControllerObject*>(object_of(self))->view;
        view->bounds = bounds;
        if (view->page)
            ::MoveWindow(view->page, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, TRUE);
        record("bounds " + std::to_string(bounds.left) + " " + std::to_string(bounds.top) + " " +
               std::to_string(bounds.right) + " " + std::to_string(bounds.bottom));
        return S_OK;
    };
    t.MoveFocus = [](Controller*, int) -> HRESULT {
        record("focus");
        return S_OK;
    };
    t.NotifyParentWindowPositionChanged = [](Controller*) -> HRESULT { return S_OK; };
    t.Close = [](Controller* self) -> HRESULT {
        auto* view = static_cast<ControllerObject*>(object_of(self))->view;
        if (view->page) ::DestroyWindow(view->page);
        view->page = nullptr;
        record("close");
        return S_OK;
    };
    t.get_CoreWebView2 = [](Controller* self, WebView** view) -> HRESULT {
        auto* controller = static_cast<ControllerObject*>(object_of(self));
        ++controller->view->references;
        *view = &controller->view->face;
        return S_OK;
    };
    fill_unused(full);
    return full;
}();

const EnvironmentVtbl environment_table = [] {
    EnvironmentVtbl t{};
    t.unknown = unknown_slots<Environment>();
    t.CreateCoreWebView2Controller = [](Environment*, HWND parent, ControllerCompletedHandler* handler) -> HRESULT {
        record(std::string("controller ") + (::IsWindow(parent) ? "window" : "no-window"));
        handler->vtbl->unknown.AddRef(handler);
        later(0, [handler, parent] {
            if (variable(L"ROVAROV_TEST_ENGINE_FAIL") == L"controller") {
                handler->vtbl->Invoke(handler, E_FAIL, nullptr);
            } else {
                auto* controller = make<ControllerObject>(&controller_table.base, iid_controller);
                controller->view = make<WebViewObject>(&view_table.base.base, iid_webview);
                controller->view->also = [](REFIID wanted) {
                    return !old_runtime() && (IsEqualGUID(wanted, iid_webview4) || IsEqualGUID(wanted, iid_webview18));
                };
                controller->view->parent = parent;
                handler->vtbl->Invoke(handler, S_OK, &controller->face);
                controller->face.vtbl->unknown.Release(&controller->face);  // the host holds its own
            }
            handler->vtbl->unknown.Release(handler);
        });
        return S_OK;
    };
    t.CreateWebResourceResponse = [](Environment*, IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                     WebResourceResponse** response) -> HRESULT {
        auto* object = make<ResponseObject>(&response_table, iid_web_resource_response);
        object->status = status;
        object->reason = reason ? reason : L"";
        object->headers = headers ? headers : L"";
        // Read now, as the real engine would before the stream's owner lets go of it.
        if (content) {
            char chunk[4096];
            ULONG got = 0;
            while (SUCCEEDED(content->Read(chunk, sizeof chunk, &got)) && got > 0) object->body.append(chunk, got);
        }
        *response = &object->face;
        return S_OK;
    };
    fill_unused(t);
    return t;
}();

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool check_running_instance, int runtime_type, PCWSTR user_data_folder, IUnknown* options,
    EnvironmentCompletedHandler* handler) {
    record(std::string("environment ") + (check_running_instance ? "1" : "0") + " " + std::to_string(runtime_type) +
           " " + utf8(user_data_folder ? user_data_folder : L"") + (options ? " options" : ""));
    handler->vtbl->unknown.AddRef(handler);
    later(0, [handler] {
        if (variable(L"ROVAROV_TEST_ENGINE_FAIL") == L"environment") {
            handler->vtbl->Invoke(handler, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), nullptr);
        } else {
            auto* environment = make<EnvironmentObject>(&environment_table, iid_environment);
            handler->vtbl->Invoke(handler, S_OK, &environment->face);
            environment->face.vtbl->unknown.Release(&environment->face);
        }
        handler->vtbl->unknown.Release(handler);
    });
    return S_OK;
}
