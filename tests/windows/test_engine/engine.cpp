// A stand-in for the WebView2 engine DLL, for tests under Wine where the real one cannot run.
// It is at least as strict as the real engine where COM leaves a choice: every interface of an
// object (ICoreWebView2 and its _4 and _18, the controller and Controller2, each settings
// version) is a pointer of its own with its own table and references, and every call checks that
// `This` is a pointer of the right interface that still holds a reference. A call through the
// wrong pointer ends the process at once with status 70, "broken: …" in the log and on stderr.
// It implements just enough of the environment, controller, web view and settings to record
// what the host asks of it, one line per request, in the file ROVAROV_TEST_ENGINE_LOG names:
//   environment <check running instance> <runtime type> <user data folder>
//   options arguments <text> | options language <text> | options version <text> |
//   options single-sign-on <0|1>   (the host's ICoreWebView2EnvironmentOptions, as the engine reads it)
//   autoplay <policy>   (the browser's autoplay policy those arguments leave)
//   controller | visible <0|1> | bounds <left> <top> <right> <bottom> | focus | close
//   setting <name> <value> | filter <uri> <context> | navigate <uri>
//   served <uri> <status> <reason> <headers> <bytes>  (the body itself goes to <log>.served)
//   fetched <uri> <status> <bytes>  (an http address no filter serves, asked of its server)
//   completed <navigation id>
//   script <FILETIME> <script>
//   starting <uri> cancel <0|1>   (NavigationStarting for each Navigate, as the real engine raises it:
//                                  after Navigate returned, or inside it with ROVAROV_TEST_ENGINE_STARTING=inside)
//   completed <navigation id> [failed <web error status>]   (also for cancelled navigations)
//   download cancel <0|1> handled <0|1>   (after a "download-link" navigation ended aborted)
//   event <kind> <details> -> <what the host's handlers decided>
// Once the first page off the built-in origin has loaded, the events ROVAROV_TEST_ENGINE_EVENTS
// lists (";"-separated) are raised: "click" (real input, as a user's click on the page gives:
// what a user-initiated event asks follows one), "navigation <uri> <user 0|1> <redirect 0|1>
// [method, GET unless given]" (not cancelled, its document request follows: "document <method>
// <uri> answered <status>" or "... sent to its server"),
// "new-window <uri> <user 0|1>", "permission <kind>", "download", "download-link <uri>" (a link
// to a file: the navigation, its aborted ending, then DownloadStarting), "external <uri>",
// "dialog <alert|confirm|prompt|beforeunload> <message> [default]" (ScriptDialogOpening; a
// deferral the host takes is logged as "dialog <kind> completed accept <0|1> result <text>" once
// it completes), "login <uri>" (BasicAuthenticationRequested); "{page}" stands for the loaded
// page's address. ROVAROV_TEST_ENGINE_EVENTS_WHEN=loading raises them as that page's navigation
// starts instead.
// ROVAROV_TEST_ENGINE_OLD=1 answers no interface newer than the first release's (Settings3,
// ICoreWebView2_4, _10, _18), as an old runtime would.
//   reload | stop | background <A> <R> <G> <B>
// A navigation to a server that refuses the connection fails (cannot connect), as the real
// engine's does.
// A fetched page that its server answered with 200 is "shown": a child window over the web
// view's bounds with the interface's colours and the page's title; any other answer leaves it
// white, as an engine's error page would be.
// Navigations complete asynchronously, through the host's message loop, after
// ROVAROV_TEST_ENGINE_LOAD_MS milliseconds (default 0); ROVAROV_TEST_ENGINE_FAIL=environment
// or =controller makes that step fail, =environment-again every environment after the browser
// process exited. ROVAROV_TEST_ENGINE_FAULT makes the engine fail as the
// real one does, after a page that is not built in: =navigation (it fails to load: cannot
// connect), =hang (it never commits), =render (its render process exits, each time), =browser
// (the browser process exits, once), =fullscreen (the page enters full screen, and leaves it
// ROVAROV_TEST_ENGINE_FULLSCREEN_MS later; ROVAROV_TEST_ENGINE_BROWSER_EXIT gives the browser
// process's exit other moments, see exit_browser_at), =retry (the first page's navigation ends aborted and
// loads a second later under the same id), =unresponsive (the first page hangs: reported every
// ROVAROV_TEST_ENGINE_UNRESPONSIVE_MS until the host navigates, and once more after), =loop (each
// page's script loops for good: its renderer is hung, unreported without input, and no script's
// completion handler is called until the next document commits). A redirect (3xx with Location)
// of a host's navigation raises NavigationStarting again, logged "starting <uri> redirected
// cancel <0|1>"; NavigationCompleted has the main document's HTTP status (_2), logged as
// "http <status>" on its line.
// The web view's default background shows under the pages: white until a colour is given, at
// creation (ControllerOptions3) or after (Controller2); the first frame stays
// ROVAROV_TEST_ENGINE_FIRST_FRAME_MS before a later colour shows. ROVAROV_TEST_ENGINE_OLD=1 answers like a runtime
// without ICoreWebView2Controller2.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <array>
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
    std::string out(static_cast<std::size_t>(::WideCharToMultiByte(
                        CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr)),
                    '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                          static_cast<int>(out.size()), nullptr, nullptr);
    return out;
}

void write_file(const std::wstring& path, const std::string& bytes, bool append) {
    HANDLE file =
        ::CreateFileW(path.c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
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

// The host did what COM forbids. The test must fail, loudly and at once: the line goes to the
// log and to standard error, and the process ends with a status no clean exit has.
[[noreturn]] void broken(const std::string& what) {
    record("broken: " + what);
    const std::string line = "test engine: " + what + "\n";
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    ::TerminateProcess(::GetCurrentProcess(), 70);
    for (;;) ::Sleep(INFINITE);
}

// COM promises identity for IUnknown only: a pointer QueryInterface gives for another interface
// may be another pointer, with its own table and its own references, and it is valid only while
// a reference taken through it is held (the rules of IUnknown::QueryInterface and AddRef). The
// engine takes the strictest reading: every interface an object implements is a face of its own,
// and each call checks that `This` is a face that has the method and still holds a reference.
constexpr unsigned face_mark = 0x45434146;
struct Object;
struct Face {
    const void* vtbl = nullptr;  // first, where the caller reads it
    unsigned mark = face_mark;
    int rank = 0;  // its place in the chain of interfaces each deriving from the one before
    const GUID* iid = nullptr;
    const char* name = "";
    std::atomic<long> references{0};
    Object* owner = nullptr;
};

struct Object {
    virtual ~Object() = default;
    std::array<Face, 6> faces;
    int count = 0;     // faces made
    int answered = 0;  // faces QueryInterface hands out (fewer when playing an older runtime)

    // The next interface in the chain, with its own table.
    void add_face(const void* table, const GUID& iid, const char* name) {
        Face& face = faces[static_cast<std::size_t>(count)];
        face.vtbl = table;
        face.rank = count;
        face.iid = &iid;
        face.name = name;
        face.owner = this;
        answered = ++count;
    }
    long total() const {
        long sum = 0;
        for (int i = 0; i < count; ++i) sum += faces[static_cast<std::size_t>(i)].references;
        return sum;
    }
};

// The face a call came in on, checked: one of ours, holding a reference, and with the method.
Face& face_called(const void* self, int rank, const char* method) {
    auto* face = static_cast<Face*>(const_cast<void*>(self));
    if (!face || face->mark != face_mark)
        broken(std::string(method) + " called on a pointer that is no interface of the engine");
    if (face->references <= 0)
        broken(std::string(method) + " called through a " + face->name + " pointer whose references were all released");
    if (face->rank < rank)
        broken(std::string(method) + " called through the " + face->name + " pointer, whose interface lacks it");
    return *face;
}

template <class T>
T& self_of(const void* self, int rank, const char* method) {
    return *static_cast<T*>(face_called(self, rank, method).owner);
}

// The pointer for the object's interface of that rank, as whichever interface type it is passed as.
struct FacePointer {
    Face* face;
    template <class Interface>
    operator Interface*() const {
        return reinterpret_cast<Interface*>(face);
    }
};
FacePointer face(Object* object, int rank = 0) { return {&object->faces[static_cast<std::size_t>(rank)]}; }

// The engine's own references, on the object's first interface.
void hold(Object* object) { ++object->faces[0].references; }
void release(Object* object) {
    if (--object->faces[0].references < 0)
        broken(std::string("the engine released its ") + object->faces[0].name + " twice");
    if (object->total() == 0) delete object;
}

template <class T, class Table>
T* make(const Table* table, const GUID& iid, const char* name) {
    auto* object = new T;
    object->add_face(table, iid, name);
    object->faces[0].references = 1;
    return object;
}

HRESULT STDMETHODCALLTYPE query(void* self, REFIID wanted, void** out) {
    Face& called = face_called(self, 0, "QueryInterface");
    Object& object = *called.owner;
    Face* found = nullptr;
    if (IsEqualGUID(wanted, iid_unknown)) found = &object.faces[0];  // the one identity COM promises
    for (int i = 0; !found && i < object.answered; ++i)
        if (IsEqualGUID(wanted, *object.faces[static_cast<std::size_t>(i)].iid))
            found = &object.faces[static_cast<std::size_t>(i)];
    if (!found) {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ++found->references;
    *out = found;
    return S_OK;
}
ULONG STDMETHODCALLTYPE add_reference(void* self) {
    return static_cast<ULONG>(++face_called(self, 0, "AddRef").references);
}
ULONG STDMETHODCALLTYPE release_reference(void* self) {
    Face& called = face_called(self, 0, "Release");
    --called.references;
    Object* object = called.owner;
    const long left = object->total();
    if (left == 0) delete object;
    return static_cast<ULONG>(left);
}

template <class Interface>
UnknownSlots<Interface> unknown_slots() {
    return {
        [](Interface* self, REFIID wanted, void** out) -> HRESULT { return query(self, wanted, out); },
        [](Interface* self) -> ULONG { return add_reference(self); },
        [](Interface* self) -> ULONG { return release_reference(self); },
    };
}

HRESULT STDMETHODCALLTYPE beyond_table() { broken("a slot beyond the table of the interface it was called through"); }
// The table of an interface earlier in the chain: the slots it does not have are traps.
template <class Table>
Table only_first(const Table& full, std::size_t slots) {
    Table table = full;
    auto** slot = reinterpret_cast<void**>(&table);
    for (std::size_t i = slots; i < sizeof(Table) / sizeof(void*); ++i)
        slot[i] = reinterpret_cast<void*>(&beyond_table);
    return table;
}

struct SettingsObject : Object {};
struct RequestObject : Object {
    std::wstring uri, method = L"GET";
};
struct ResponseObject : Object {
    std::string body;
    int status = 0;
    std::wstring reason, headers;
};
struct RequestArgsObject : Object {
    RequestObject* request = nullptr;
    ResponseObject* response = nullptr;
    int context = web_resource_context_document;
    ~RequestArgsObject() {
        release(request);
        if (response) release(response);
    }
};
struct CompletedArgsObject : Object {
    UINT64 id = 0;
    bool success = true;
    int status = 0;
    // "0 ... if the navigation failed before a response was received" or involved no HTTP
    // request (ICoreWebView2NavigationCompletedEventArgs2::get_HttpStatusCode).
    int http_status = 0;
};
struct FailedArgsObject : Object {
    int kind = 0;
};
struct ContentArgsObject : Object {
    UINT64 id = 0;
    BOOL error = FALSE;
};
struct WebViewObject : Object {
    bool retried = false;      // the "retry" fault has played
    bool hang_played = false;  // the "unresponsive" fault has played
    bool hung = false;         // its page is hung: unresponsive reports follow
    bool looping = false;      // its page's script never yields: the renderer runs nothing else
    std::vector<ExecuteScriptCompletedHandler*> stuck_scripts;  // asked of a looping page; never answered
    std::vector<ExecuteScriptCompletedHandler*> after_dialog;   // asked while a dialog holds the page's script
    HWND parent = nullptr;
    HWND page = nullptr;      // what the engine "shows" of a fetched page
    HWND backdrop = nullptr;  // its default background, under the page
    COLORREF backdrop_colour = RGB(0xff, 0xff, 0xff);
    bool first_frame_over = false;
    RECT bounds{};
    std::vector<std::pair<std::wstring, int>> filters;  // address pattern, resource context
    int page_requests = 0;                              // page navigations whose document request is still to come
    bool events_listed = false;  // every listed event raised; "events done" once their requests are in too
    bool events_done = false;
    std::map<std::int64_t, WebResourceRequestedEventHandler*> resource_handlers;
    std::map<std::int64_t, NavigationCompletedEventHandler*> completed_handlers;
    std::map<std::int64_t, NavigationStartingEventHandler*> starting_handlers;
    std::map<std::int64_t, NewWindowRequestedEventHandler*> new_window_handlers;
    std::map<std::int64_t, PermissionRequestedEventHandler*> permission_handlers;
    std::map<std::int64_t, DownloadStartingEventHandler*> download_handlers;
    std::map<std::int64_t, LaunchingExternalUriSchemeEventHandler*> external_handlers;
    std::map<std::int64_t, ScriptDialogOpeningEventHandler*> dialog_handlers;
    std::map<std::int64_t, BasicAuthenticationRequestedEventHandler*> login_handlers;
    std::map<std::int64_t, ContentLoadingEventHandler*> content_handlers;
    int open_dialogs = 0;         // script dialogs whose deferral is not complete: their page's script waits
    std::string waiting_events;   // the events after a "wait", raised once nothing is open or under way
    bool default_dialogs = true;  // ICoreWebView2Settings::AreDefaultScriptDialogsEnabled, TRUE by default
    bool events_raised = false;
    std::map<std::int64_t, ProcessFailedEventHandler*> failed_handlers;
    std::map<std::int64_t, ContainsFullScreenElementChangedEventHandler*> full_screen_handlers;
    std::int64_t next_token = 1;
    UINT64 navigations = 0;
    std::wstring source;
    bool full_screen = false;
};

struct ControllerObject : Object {
    WebViewObject* view = nullptr;
    ~ControllerObject() override {
        if (view) release(view);
    }
};
struct EnvironmentObject : Object {};

std::string flag(BOOL value) { return value ? "1" : "0"; }

bool old_runtime() { return variable(L"ROVAROV_TEST_ENGINE_OLD") == L"1"; }

// The settings object's interfaces in the order they derive: ICoreWebView2Settings, then _3 (as
// far as the host asks; _2 only adds the user agent), _4, _5 and _6.
enum SettingsRank { settings_1, settings_3, settings_4, settings_5, settings_6 };
// ScriptDialogOpening is raised only once the host turned the default dialogs off; until then the
// engine shows its own ("AreDefaultScriptDialogsEnabled", ICoreWebView2Settings reference).
bool default_script_dialogs = true;
const Settings6Vtbl settings_table = [] {
    Settings6Vtbl t6{};
    Settings5Vtbl& t5 = t6.base;
    Settings4Vtbl& t4 = t5.base;
    Settings3Vtbl& t3 = t4.base;
    SettingsVtbl& t = t3.base;
    t.unknown = unknown_slots<Settings>();
#define PUT(table, Self, rank, name)                                       \
    table.name = [](Self* self, BOOL value) -> HRESULT {                   \
        face_called(self, rank, #name);                                    \
        record(std::string("setting ") + (#name + 4) + " " + flag(value)); \
        return S_OK;                                                       \
    }
    PUT(t, Settings, settings_1, put_IsScriptEnabled);
    PUT(t, Settings, settings_1, put_IsWebMessageEnabled);
    PUT(t, Settings, settings_1, put_AreDefaultScriptDialogsEnabled);
    PUT(t, Settings, settings_1, put_IsStatusBarEnabled);
    PUT(t, Settings, settings_1, put_AreDevToolsEnabled);
    PUT(t, Settings, settings_1, put_AreDefaultContextMenusEnabled);
    PUT(t, Settings, settings_1, put_AreHostObjectsAllowed);
    PUT(t, Settings, settings_1, put_IsZoomControlEnabled);
    PUT(t, Settings, settings_1, put_IsBuiltInErrorPageEnabled);
    PUT(t3, Settings3, settings_3, put_AreBrowserAcceleratorKeysEnabled);
    PUT(t4, Settings4, settings_4, put_IsPasswordAutosaveEnabled);
    PUT(t4, Settings4, settings_4, put_IsGeneralAutofillEnabled);
    PUT(t5, Settings5, settings_5, put_IsPinchZoomEnabled);
    PUT(t6, Settings6, settings_6, put_IsSwipeNavigationEnabled);
#undef PUT
    t.put_AreDefaultScriptDialogsEnabled = [](Settings* self, BOOL value) -> HRESULT {
        face_called(self, settings_1, "put_AreDefaultScriptDialogsEnabled");
        record(std::string("setting AreDefaultScriptDialogsEnabled ") + flag(value));
        default_script_dialogs = value != FALSE;
        return S_OK;
    };
    fill_unused(t6);
    return t6;
}();
const Settings6Vtbl settings_tables[] = {only_first(settings_table, 21), only_first(settings_table, 25),
                                         only_first(settings_table, 29), only_first(settings_table, 31),
                                         settings_table};

const WebResourceRequestVtbl request_table = [] {
    WebResourceRequestVtbl t{};
    t.unknown = unknown_slots<WebResourceRequest>();
    t.get_Uri = [](WebResourceRequest* self, LPWSTR* uri) -> HRESULT {
        const auto& text = self_of<RequestObject>(self, 0, "get_Uri").uri;
        *uri = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
        std::copy(text.c_str(), text.c_str() + text.size() + 1, *uri);
        return S_OK;
    };
    t.get_Method = [](WebResourceRequest* self, LPWSTR* method) -> HRESULT {
        const auto& text = self_of<RequestObject>(self, 0, "get_Method").method;
        *method = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
        std::copy(text.c_str(), text.c_str() + text.size() + 1, *method);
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
        auto* args = &self_of<RequestArgsObject>(self, 0, "get_Request");
        hold(args->request);
        *request = face(args->request);
        return S_OK;
    };
    t.put_Response = [](WebResourceRequestedEventArgs* self, WebResourceResponse* response) -> HRESULT {
        auto* args = &self_of<RequestArgsObject>(self, 0, "put_Response");
        if (args->response) release(args->response);
        args->response = &self_of<ResponseObject>(response, 0, "WebResourceResponse");
        hold(args->response);
        return S_OK;
    };
    t.get_ResourceContext = [](WebResourceRequestedEventArgs* self, int* context) -> HRESULT {
        *context = self_of<RequestArgsObject>(self, 0, "get_ResourceContext").context;
        return S_OK;
    };
    fill_unused(t);
    return t;
}();

// ICoreWebView2NavigationCompletedEventArgs and its _2 (the main document's HTTP status), each a
// face of its own; an old runtime answers only the first.
const NavigationCompletedEventArgs2Vtbl completed_args_table = [] {
    NavigationCompletedEventArgs2Vtbl t2{};
    NavigationCompletedEventArgsVtbl& t = t2.base;
    t.unknown = unknown_slots<NavigationCompletedEventArgs>();
    t.get_IsSuccess = [](NavigationCompletedEventArgs* self, BOOL* success) -> HRESULT {
        *success = self_of<CompletedArgsObject>(self, 0, "get_IsSuccess").success;
        return S_OK;
    };
    t.get_WebErrorStatus = [](NavigationCompletedEventArgs* self, int* status) -> HRESULT {
        *status = self_of<CompletedArgsObject>(self, 0, "get_WebErrorStatus").status;
        return S_OK;
    };
    t.get_NavigationId = [](NavigationCompletedEventArgs* self, UINT64* id) -> HRESULT {
        *id = self_of<CompletedArgsObject>(self, 0, "get_NavigationId").id;
        return S_OK;
    };
    t2.get_HttpStatusCode = [](NavigationCompletedEventArgs2* self, int* status) -> HRESULT {
        *status = self_of<CompletedArgsObject>(self, 1, "get_HttpStatusCode").http_status;
        return S_OK;
    };
    fill_unused(t2);
    return t2;
}();
const NavigationCompletedEventArgs2Vtbl completed_args_tables[] = {only_first(completed_args_table, 6),
                                                                   completed_args_table};

const ContentLoadingEventArgsVtbl content_args_table = [] {
    ContentLoadingEventArgsVtbl t{};
    t.unknown = unknown_slots<ContentLoadingEventArgs>();
    t.get_IsErrorPage = [](ContentLoadingEventArgs* self, BOOL* error) -> HRESULT {
        *error = self_of<ContentArgsObject>(self, 0, "get_IsErrorPage").error;
        return S_OK;
    };
    t.get_NavigationId = [](ContentLoadingEventArgs* self, UINT64* id) -> HRESULT {
        *id = self_of<ContentArgsObject>(self, 0, "get_NavigationId").id;
        return S_OK;
    };
    fill_unused(t);
    return t;
}();

const ProcessFailedEventArgsVtbl failed_args_table = [] {
    ProcessFailedEventArgsVtbl t{};
    t.unknown = unknown_slots<ProcessFailedEventArgs>();
    t.get_ProcessFailedKind = [](ProcessFailedEventArgs* self, int* kind) -> HRESULT {
        *kind = self_of<FailedArgsObject>(self, 0, "get_ProcessFailedKind").kind;
        return S_OK;
    };
    fill_unused(t);
    return t;
}();

std::wstring fault() { return variable(L"ROVAROV_TEST_ENGINE_FAULT"); }

void fail_process(WebViewObject* view, int kind) {
    record("process failed " + std::to_string(kind));
    auto* args = make<FailedArgsObject>(&failed_args_table, iid_process_failed_event_args,
                                        "ICoreWebView2ProcessFailedEventArgs");
    args->kind = kind;
    auto handlers = view->failed_handlers;
    for (auto& [token, handler] : handlers) handler->vtbl->Invoke(handler, face(view), face(args));
    release(args);
}

void set_full_screen(WebViewObject* view, bool on) {
    view->full_screen = on;
    auto handlers = view->full_screen_handlers;
    for (auto& [token, handler] : handlers) handler->vtbl->Invoke(handler, face(view), nullptr);
}

void report_hang(WebViewObject* view) {
    if (!view->hung) return release(view);
    fail_process(view, 2);
    const auto text = variable(L"ROVAROV_TEST_ENGINE_UNRESPONSIVE_MS");
    later(text.empty() ? 1000 : static_cast<unsigned>(std::stoul(text)), [view] { report_hang(view); });
}

// The browser process has exited once (each fault plays it once per run).
bool browser_gone = false;

// The browser process exits: ProcessFailed with BROWSER_PROCESS_EXITED, after which the
// environment and its web views are dead and the host must make new ones ("Process failure
// kinds", COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED). Once, at the moment that
// ROVAROV_TEST_ENGINE_BROWSER_EXIT names: "start-page" (the built-in start page has just
// completed: the program's navigation may still wait for its first frame), "script" (a script
// ran in a built-in page: the splash shows a message); ROVAROV_TEST_ENGINE_FAULT=browser is the
// moment after a page from the network.
void exit_browser_at(WebViewObject* view, std::wstring_view moment) {
    const bool asked =
        moment == L"page" ? fault() == L"browser" : variable(L"ROVAROV_TEST_ENGINE_BROWSER_EXIT") == moment;
    if (!asked || std::exchange(browser_gone, true)) return;
    hold(view);
    later(0, [view] {
        fail_process(view, 0);
        release(view);
    });
}

// What the real engine would do after a page from the network loaded, as the fault asks.
void after_network_page(WebViewObject* view) {
    const auto asked = fault();
    hold(view);  // held by the pending work
    auto done = [view] { release(view); };
    if (asked == L"unresponsive" && !std::exchange(view->hang_played, true)) {
        // The first page hangs; ProcessFailed reports it again "every few seconds until the
        // process becomes responsive again" (documented on CoreWebView2.ProcessFailed), here
        // every ROVAROV_TEST_ENGINE_UNRESPONSIVE_MS (default 1000), until the host navigates.
        view->hung = true;
        later(0, [view] { report_hang(view); });
    } else if (asked == L"loop") {
        // Every page from the network runs a script that never ends once loaded, as `for (;;) {}`
        // would: its renderer is hung. Nothing reports it while no input comes ("unresponsive to
        // user input", documented on CoreWebView2.ProcessFailed), and a script asked of it never
        // runs, so its completion handler is not called (the handler gets the script's result).
        view->looping = true;
        done();
    } else if (asked == L"render") {
        later(0, [view, done] {
            fail_process(view, 1);
            done();
        });
    } else if (asked == L"browser") {
        exit_browser_at(view, L"page");
        done();
    } else if (asked == L"fullscreen") {
        const auto text = variable(L"ROVAROV_TEST_ENGINE_FULLSCREEN_MS");
        const unsigned stay = text.empty() ? 2000 : static_cast<unsigned>(std::stoul(text));
        later(0, [view, stay, done] {
            set_full_screen(view, true);
            later(stay, [view, done] {
                set_full_screen(view, false);
                done();
            });
        });
    } else {
        done();
    }
}

struct Fetched {
    DWORD status = 0;  // 0: no answer
    std::string body;
    bool refused = false;   // nothing listens on the server's port
    std::wstring location;  // where a redirect (3xx) sends the navigation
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
    // The engine follows a redirect itself, as a navigation of its own (complete_navigation).
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    if (request) ::WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
    const bool sent =
        request && ::WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0);
    result.refused = request && !sent && ::GetLastError() == ERROR_WINHTTP_CANNOT_CONNECT;
    if (sent && ::WinHttpReceiveResponse(request, nullptr)) {
        DWORD size = sizeof result.status;
        ::WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                              WINHTTP_HEADER_NAME_BY_INDEX, &result.status, &size, WINHTTP_NO_HEADER_INDEX);
        wchar_t location[2048];
        DWORD length = sizeof location;
        if (result.status / 100 == 3 &&
            ::WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, location, &length,
                                  WINHTTP_NO_HEADER_INDEX))
            result.location.assign(location, length / sizeof(wchar_t));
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
                HFONT font = ::CreateFontW(-(area.bottom - area.top) / 8, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0,
                                           0, 0, 0, L"Arial");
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
        case WM_NCDESTROY: delete page; break;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

std::string colour_text(Color colour) {
    return std::to_string(colour.A) + " " + std::to_string(colour.R) + " " + std::to_string(colour.G) + " " +
           std::to_string(colour.B);
}

// What the web view shows where no page draws: its default background. The first frame is drawn
// as the controller is made, white unless a colour came with its options; a colour given after
// creation shows only from a later frame, so the white one can flash (a known issue, documented
// on ICoreWebView2Controller2::put_DefaultBackgroundColor, which ControllerOptions3 avoids). That
// first frame stays ROVAROV_TEST_ENGINE_FIRST_FRAME_MS (default 0), so a screenshot can catch it.
LRESULT CALLBACK backdrop_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        HDC dc = ::BeginPaint(window, &paint);
        RECT area;
        ::GetClientRect(window, &area);
        HBRUSH brush = ::CreateSolidBrush(static_cast<COLORREF>(::GetWindowLongPtrW(window, GWLP_USERDATA)));
        ::FillRect(dc, &area, brush);
        ::DeleteObject(brush);
        ::EndPaint(window, &paint);
        return 0;
    }
    if (message == WM_ERASEBKGND) return 1;
    return ::DefWindowProcW(window, message, wparam, lparam);
}

void paint_backdrop(WebViewObject* view, COLORREF colour) {
    if (!view->backdrop) return;
    ::SetWindowLongPtrW(view->backdrop, GWLP_USERDATA, static_cast<LONG_PTR>(colour));
    ::InvalidateRect(view->backdrop, nullptr, FALSE);
    ::UpdateWindow(view->backdrop);
}

void show_first_frame(WebViewObject* view, std::optional<Color> background) {
    if (!view->parent) return;
    static const ATOM backdrop_class = [] {
        WNDCLASSW kind{};
        kind.lpfnWndProc = backdrop_procedure;
        kind.hInstance = ::GetModuleHandleW(L"EmbeddedBrowserWebView.dll");
        kind.lpszClassName = L"RovarovTestEngineBackdrop";
        return ::RegisterClassW(&kind);
    }();
    RECT area{};
    ::GetClientRect(view->parent, &area);
    view->backdrop = ::CreateWindowExW(0, reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(backdrop_class)), L"",
                                       WS_CHILD | WS_VISIBLE, 0, 0, area.right, area.bottom, view->parent, nullptr,
                                       ::GetModuleHandleW(L"EmbeddedBrowserWebView.dll"), nullptr);
    view->backdrop_colour = background ? RGB(background->R, background->G, background->B) : RGB(0xff, 0xff, 0xff);
    paint_backdrop(view, view->backdrop_colour);
    const auto text = variable(L"ROVAROV_TEST_ENGINE_FIRST_FRAME_MS");
    hold(view);
    later(text.empty() ? 0 : static_cast<unsigned>(std::stoul(text)), [view] {
        view->first_frame_over = true;
        paint_backdrop(view, view->backdrop_colour);
        release(view);
    });
}

void set_background(WebViewObject* view, Color colour) {
    view->backdrop_colour = RGB(colour.R, colour.G, colour.B);
    if (view->first_frame_over) paint_backdrop(view, view->backdrop_colour);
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
    view->page =
        ::CreateWindowExW(0, reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(page_class)), L"", WS_CHILD | WS_VISIBLE,
                          area.left, area.top, area.right - area.left, area.bottom - area.top, view->parent, nullptr,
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

// NavigationCompleted for one navigation, as the engine raises it.
void raise_completed(WebViewObject* view, UINT64 id, bool success, int status, int http_status = 0) {
    auto* args = make<CompletedArgsObject>(&completed_args_tables[0], iid_navigation_completed_event_args,
                                           "ICoreWebView2NavigationCompletedEventArgs");
    args->add_face(&completed_args_tables[1], iid_navigation_completed_event_args2,
                   "ICoreWebView2NavigationCompletedEventArgs2");
    if (old_runtime()) args->answered = 1;
    args->id = id;
    args->success = success;
    args->status = success ? 0 : status;
    args->http_status = http_status;
    record("completed " + std::to_string(id) + (success ? "" : " failed " + std::to_string(status)) +
           (http_status ? " http " + std::to_string(http_status) : ""));
    auto handlers = view->completed_handlers;
    for (auto& [token, handler] : handlers) handler->vtbl->Invoke(handler, face(view), face(args));
    release(args);
}

// A cancelled navigation still raises NavigationCompleted, with OPERATION_CANCELED (documented
// on ICoreWebView2NavigationStartingEventArgs::put_Cancel); later, from the loop.
void complete_cancelled(WebViewObject* view, UINT64 id) {
    hold(view);
    later(0, [view, id] {
        raise_completed(view, id, false, web_error_status_operation_canceled);
        release(view);
    });
}

bool built_in_address(const std::wstring& uri) { return uri.starts_with(L"http://rovarov.localhost/"); }

// WebResourceRequested for a document: raised once for the request when any filter matches its
// address and its context, or has COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL ("WebResourceRequested",
// ICoreWebView2 reference). The request's address is the navigation's without its fragment, which
// no request carries (URL Standard: the fragment is not sent). Gives the host's response, held,
// or none: then the request goes on to its server.
ResponseObject* request_document(WebViewObject* view, std::wstring uri, const std::wstring& method) {
    uri = uri.substr(0, uri.find(L'#'));
    const bool filtered = std::any_of(view->filters.begin(), view->filters.end(), [&](const auto& filter) {
        return matches(filter.first, uri) &&
               (filter.second == web_resource_context_all || filter.second == web_resource_context_document);
    });
    if (!filtered) return nullptr;
    auto* args = make<RequestArgsObject>(&request_args_table, iid_web_resource_requested_event_args,
                                         "ICoreWebView2WebResourceRequestedEventArgs");
    args->request = make<RequestObject>(&request_table, iid_web_resource_request, "ICoreWebView2WebResourceRequest");
    args->request->uri = uri;
    args->request->method = method;
    auto handlers = view->resource_handlers;
    for (auto& [token, handler] : handlers) handler->vtbl->Invoke(handler, face(view), face(args));
    ResponseObject* response = args->response;
    if (response) {
        record("served " + utf8(uri) + " " + std::to_string(response->status) + " " + utf8(response->reason) + " " +
               utf8(response->headers) + " " + std::to_string(response->body.size()));
        write_file(variable(L"ROVAROV_TEST_ENGINE_LOG") + L".served", response->body, false);
        hold(response);
    } else {
        record("served " + utf8(uri) + " none");
    }
    release(args);
    return response;
}

// A failed main document commits an error page of the failed address, as the engine's (Chromium's)
// do: it has ContentLoading too.
void raise_content_loading(WebViewObject* view, UINT64 id, bool error);
void redirect_navigation(WebViewObject* view, const std::wstring& uri, UINT64 id);

void complete_navigation(WebViewObject* view, std::wstring uri, UINT64 id) {
    bool refused = false;
    // The engine's own retry of an aborted navigation: first it reports the abort, about a second
    // later the same navigation loads (WebView2Feedback #3292). Once, for the first network page.
    if (!built_in_address(uri) && fault() == L"retry" && !std::exchange(view->retried, true)) {
        // A failed main document commits an error page of the failed address, as the engine's
        // (Chromium's) do: the source is that address.
        view->source = uri;
        raise_content_loading(view, id, true);
        raise_completed(view, id, false, web_error_status_connection_aborted);
        hold(view);
        later(1000, [view, uri, id] {
            complete_navigation(view, uri, id);
            release(view);
        });
        return;
    }
    ResponseObject* response = request_document(view, uri, L"GET");
    const bool built_in = response != nullptr;
    int http_status = response ? response->status : 0;
    if (response) release(response);
    if (!built_in && uri.starts_with(L"http://")) {
        const auto fetched = fetch(uri);
        refused = fetched.refused;
        record("fetched " + utf8(uri) + " " + std::to_string(fetched.status) + " " +
               std::to_string(fetched.body.size()));
        if (!fetched.location.empty()) return redirect_navigation(view, fetched.location, id);
        http_status = static_cast<int>(fetched.status);
        show_page(view, fetched);
    }
    // A document committing ends a hung renderer's page: its script no longer runs.
    view->looping = false;
    view->source = uri;
    // The real engine fails a navigation to a port nobody listens on with CANNOT_CONNECT too.
    const bool fails = !built_in && (fault() == L"navigation" || refused);
    raise_content_loading(view, id, fails);
    // A page its server answered with an HTTP error still loads (its body is shown): IsSuccess
    // stays TRUE and only HttpStatusCode tells, the harder case for the host of the two the
    // documentation leaves open ("false for ... HTTP server responds with 4xx" on IsSuccess).
    raise_completed(view, id, !fails, web_error_status_cannot_connect, fails ? 0 : http_status);
    if (!built_in) after_network_page(view);
    if (built_in) exit_browser_at(view, L"start-page");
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

struct StartingArgsObject : Object {
    std::wstring uri;
    UINT64 id = 0;
    BOOL user = FALSE, redirect = FALSE, cancel = FALSE;
};
struct NewWindowArgsObject : Object {
    std::wstring uri;
    BOOL user = FALSE, handled = FALSE;
};
struct PermissionArgsObject : Object {
    int kind = 0, state = 0;
};
struct DownloadArgsObject : Object {
    BOOL cancel = FALSE, handled = FALSE;
};
struct ExternalArgsObject : Object {
    std::wstring uri;
    BOOL cancel = FALSE;
};
struct LoginArgsObject : Object {
    std::wstring uri;
    BOOL cancel = FALSE;
};
struct DialogArgsObject : Object {
    WebViewObject* view = nullptr;
    int kind = 0;
    std::wstring message, default_text, result;
    bool accepted = false;
    bool deferred = false;
};
// ICoreWebView2Deferral of a script dialog: the page's script waits until Complete
// ("ScriptDialogOpening", ICoreWebView2 reference). Completing twice is the host's fault.
struct DeferralObject : Object {
    DialogArgsObject* args = nullptr;
    bool completed = false;
    ~DeferralObject() override {
        if (!completed) release(args->view);
        release(args);
    }
};

void resume_events(WebViewObject* view);

const char* dialog_kind_name(int kind) {
    switch (kind) {
        case script_dialog_alert: return "alert";
        case script_dialog_confirm: return "confirm";
        case script_dialog_prompt: return "prompt";
        default: return "beforeunload";
    }
}

const DeferralVtbl deferral_table = [] {
    DeferralVtbl t{};
    t.unknown = unknown_slots<Deferral>();
    t.Complete = [](Deferral* self) -> HRESULT {
        auto& deferral = self_of<DeferralObject>(self, 0, "Complete");
        if (std::exchange(deferral.completed, true)) broken("a script dialog's deferral completed twice");
        record(std::string("dialog ") + dialog_kind_name(deferral.args->kind) + " completed accept " +
               (deferral.args->accepted ? "1" : "0") + " result " + utf8(deferral.args->result));
        // The page's script goes on once its dialog is answered, and so do the scripts asked meanwhile.
        WebViewObject* view = deferral.args->view;
        if (--view->open_dialogs == 0)
            for (auto* handler : std::exchange(view->after_dialog, {}))
                later(0, [handler] {
                    handler->vtbl->Invoke(handler, S_OK, L"null");
                    handler->vtbl->unknown.Release(handler);
                });
        later(0, [view] {
            resume_events(view);
            release(view);
        });
        return S_OK;
    };
    fill_unused(t);
    return t;
}();

const ScriptDialogOpeningEventArgsVtbl dialog_args_table = [] {
    ScriptDialogOpeningEventArgsVtbl t{};
    t.unknown = unknown_slots<ScriptDialogOpeningEventArgs>();
    t.get_Kind = [](ScriptDialogOpeningEventArgs* self, int* kind) -> HRESULT {
        *kind = self_of<DialogArgsObject>(self, 0, "get_Kind").kind;
        return S_OK;
    };
    t.get_Message = [](ScriptDialogOpeningEventArgs* self, LPWSTR* message) -> HRESULT {
        *message = task_copy(self_of<DialogArgsObject>(self, 0, "get_Message").message);
        return S_OK;
    };
    t.get_DefaultText = [](ScriptDialogOpeningEventArgs* self, LPWSTR* text) -> HRESULT {
        *text = task_copy(self_of<DialogArgsObject>(self, 0, "get_DefaultText").default_text);
        return S_OK;
    };
    t.Accept = [](ScriptDialogOpeningEventArgs* self) -> HRESULT {
        self_of<DialogArgsObject>(self, 0, "Accept").accepted = true;
        return S_OK;
    };
    t.put_ResultText = [](ScriptDialogOpeningEventArgs* self, LPCWSTR text) -> HRESULT {
        self_of<DialogArgsObject>(self, 0, "put_ResultText").result = text ? text : L"";
        return S_OK;
    };
    t.GetDeferral = [](ScriptDialogOpeningEventArgs* self, Deferral** out) -> HRESULT {
        auto& args = self_of<DialogArgsObject>(self, 0, "GetDeferral");
        args.deferred = true;
        auto* deferral = make<DeferralObject>(&deferral_table, iid_deferral, "ICoreWebView2Deferral");
        hold(&args);
        hold(args.view);  // until the deferral completes
        ++args.view->open_dialogs;
        deferral->args = &args;
        *out = face(deferral);
        return S_OK;
    };
    fill_unused(t);
    return t;
}();

const BasicAuthenticationRequestedEventArgsVtbl login_args_table = [] {
    BasicAuthenticationRequestedEventArgsVtbl t{};
    t.unknown = unknown_slots<BasicAuthenticationRequestedEventArgs>();
    t.get_Uri = [](BasicAuthenticationRequestedEventArgs* self, LPWSTR* uri) -> HRESULT {
        *uri = task_copy(self_of<LoginArgsObject>(self, 0, "get_Uri").uri);
        return S_OK;
    };
    t.put_Cancel = [](BasicAuthenticationRequestedEventArgs* self, BOOL value) -> HRESULT {
        self_of<LoginArgsObject>(self, 0, "put_Cancel").cancel = value;
        return S_OK;
    };
    fill_unused(t);
    return t;
}();

const NavigationStartingEventArgsVtbl starting_args_table = [] {
    NavigationStartingEventArgsVtbl t{};
    t.unknown = unknown_slots<NavigationStartingEventArgs>();
    t.get_Uri = [](NavigationStartingEventArgs* self, LPWSTR* uri) -> HRESULT {
        *uri = task_copy(self_of<StartingArgsObject>(self, 0, "get_Uri").uri);
        return S_OK;
    };
    t.get_IsUserInitiated = [](NavigationStartingEventArgs* self, BOOL* value) -> HRESULT {
        *value = self_of<StartingArgsObject>(self, 0, "get_IsUserInitiated").user;
        return S_OK;
    };
    t.get_IsRedirected = [](NavigationStartingEventArgs* self, BOOL* value) -> HRESULT {
        *value = self_of<StartingArgsObject>(self, 0, "get_IsRedirected").redirect;
        return S_OK;
    };
    t.put_Cancel = [](NavigationStartingEventArgs* self, BOOL value) -> HRESULT {
        self_of<StartingArgsObject>(self, 0, "put_Cancel").cancel = value;
        return S_OK;
    };
    t.get_NavigationId = [](NavigationStartingEventArgs* self, UINT64* id) -> HRESULT {
        *id = self_of<StartingArgsObject>(self, 0, "get_NavigationId").id;
        return S_OK;
    };
    fill_unused(t);
    return t;
}();

const NewWindowRequestedEventArgsVtbl new_window_args_table = [] {
    NewWindowRequestedEventArgsVtbl t{};
    t.unknown = unknown_slots<NewWindowRequestedEventArgs>();
    t.get_Uri = [](NewWindowRequestedEventArgs* self, LPWSTR* uri) -> HRESULT {
        *uri = task_copy(self_of<NewWindowArgsObject>(self, 0, "get_Uri").uri);
        return S_OK;
    };
    t.put_Handled = [](NewWindowRequestedEventArgs* self, BOOL value) -> HRESULT {
        self_of<NewWindowArgsObject>(self, 0, "put_Handled").handled = value;
        return S_OK;
    };
    t.get_IsUserInitiated = [](NewWindowRequestedEventArgs* self, BOOL* value) -> HRESULT {
        *value = self_of<NewWindowArgsObject>(self, 0, "get_IsUserInitiated").user;
        return S_OK;
    };
    fill_unused(t);
    return t;
}();

const PermissionRequestedEventArgsVtbl permission_args_table = [] {
    PermissionRequestedEventArgsVtbl t{};
    t.unknown = unknown_slots<PermissionRequestedEventArgs>();
    t.get_PermissionKind = [](PermissionRequestedEventArgs* self, int* kind) -> HRESULT {
        *kind = self_of<PermissionArgsObject>(self, 0, "get_PermissionKind").kind;
        return S_OK;
    };
    t.put_State = [](PermissionRequestedEventArgs* self, int state) -> HRESULT {
        self_of<PermissionArgsObject>(self, 0, "put_State").state = state;
        return S_OK;
    };
    fill_unused(t);
    return t;
}();

const DownloadStartingEventArgsVtbl download_args_table = [] {
    DownloadStartingEventArgsVtbl t{};
    t.unknown = unknown_slots<DownloadStartingEventArgs>();
    t.put_Cancel = [](DownloadStartingEventArgs* self, BOOL value) -> HRESULT {
        self_of<DownloadArgsObject>(self, 0, "put_Cancel").cancel = value;
        return S_OK;
    };
    t.put_Handled = [](DownloadStartingEventArgs* self, BOOL value) -> HRESULT {
        self_of<DownloadArgsObject>(self, 0, "put_Handled").handled = value;
        return S_OK;
    };
    fill_unused(t);
    return t;
}();

const LaunchingExternalUriSchemeEventArgsVtbl external_args_table = [] {
    LaunchingExternalUriSchemeEventArgsVtbl t{};
    t.unknown = unknown_slots<LaunchingExternalUriSchemeEventArgs>();
    t.get_Uri = [](LaunchingExternalUriSchemeEventArgs* self, LPWSTR* uri) -> HRESULT {
        *uri = task_copy(self_of<ExternalArgsObject>(self, 0, "get_Uri").uri);
        return S_OK;
    };
    t.put_Cancel = [](LaunchingExternalUriSchemeEventArgs* self, BOOL value) -> HRESULT {
        self_of<ExternalArgsObject>(self, 0, "put_Cancel").cancel = value;
        return S_OK;
    };
    fill_unused(t);
    return t;
}();

// The web view's interfaces in the order they derive: ICoreWebView2, _4, _18 (the host asks
// for no other).
enum WebViewRank { webview_1, webview_4, webview_10, webview_18 };

template <class Self, int rank, class Handler, std::map<std::int64_t, Handler*> WebViewObject::*handlers>
HRESULT STDMETHODCALLTYPE add_handler(Self* self, Handler* handler, EventRegistrationToken* token) {
    auto* view = &self_of<WebViewObject>(self, rank, "an add_ method");
    handler->vtbl->unknown.AddRef(handler);
    token->value = view->next_token++;
    (view->*handlers)[token->value] = handler;
    return S_OK;
}

template <class Self, int rank, class Handler, std::map<std::int64_t, Handler*> WebViewObject::*handlers>
HRESULT STDMETHODCALLTYPE remove_handler(Self* self, EventRegistrationToken token) {
    auto* view = &self_of<WebViewObject>(self, rank, "a remove_ method");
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
    for (auto& [token, handler] : copy) handler->vtbl->Invoke(handler, face(view), face(args));
    return !copy.empty();
}

// "Redirects raise this event as well, and the navigation id is the same as the original one"
// (CoreWebView2.NavigationStarting); a redirect the host cancels completes as OPERATION_CANCELED
// (documented on ICoreWebView2NavigationStartingEventArgs::put_Cancel) and its page stays.
void redirect_navigation(WebViewObject* view, const std::wstring& uri, UINT64 id) {
    auto* starting = make<StartingArgsObject>(&starting_args_table, iid_navigation_starting_event_args,
                                              "ICoreWebView2NavigationStartingEventArgs");
    starting->uri = uri;
    starting->id = id;
    starting->user = TRUE;  // the redirected navigation was the host's, "considered as user initiated"
    starting->redirect = TRUE;
    raise(view, &WebViewObject::starting_handlers, starting);
    const BOOL cancelled = starting->cancel;
    release(starting);
    record("starting " + utf8(uri) + " redirected cancel " + flag(cancelled));
    if (cancelled) return complete_cancelled(view, id);
    complete_navigation(view, uri, id);
}

// "events done": every listed event raised, and every document request they led to answered.
void finish_events(WebViewObject* view) {
    if (view->events_listed && view->page_requests == 0 && !std::exchange(view->events_done, true))
        record("events done");
}

void raise_list(WebViewObject* view, std::string list);

// The events after a "wait", once no dialog is open and no navigation of the page under way.
void resume_events(WebViewObject* view) {
    if (view->waiting_events.empty() || view->open_dialogs > 0 || view->page_requests > 0) return;
    raise_list(view, std::exchange(view->waiting_events, {}));
}

// ContentLoading: a document has committed, before its content loads; it follows NavigationStarting
// and precedes NavigationCompleted, and a same-document navigation has none (documented on
// ICoreWebView2::add_ContentLoading).
void raise_content_loading(WebViewObject* view, UINT64 id, bool error) {
    auto* args = make<ContentArgsObject>(&content_args_table, iid_content_loading_event_args,
                                         "ICoreWebView2ContentLoadingEventArgs");
    args->id = id;
    args->error = error;
    record("content loading " + std::to_string(id) + (error ? " error page" : ""));
    raise(view, &WebViewObject::content_handlers, args);
    release(args);
}

// A page's navigation that NavigationStarting let go on: its document request follows, after
// NavigationStarting ("Navigation events for WebView2 apps": the host may disallow the request
// during that event) and here later, from the loop, which is the harsher order: the page's next
// events, another click among them, come first. A response of the host's own ends it there; a
// 204 or 205 leaves the page as it was (HTML Standard, navigating: such a response makes no
// document), ending aborted as a download's navigation does. Otherwise the request goes to its
// server, and what that answers replaces the page.
void page_navigation(WebViewObject* view, std::wstring uri, std::wstring method, UINT64 id) {
    ++view->page_requests;
    hold(view);
    later(0, [view, uri, method, id] {
        const std::string what = "document " + utf8(method) + " " + utf8(uri);
        if (ResponseObject* response = request_document(view, uri, method)) {
            const int status = response->status;
            release(response);
            record(what + " answered " + std::to_string(status));
            if (status == 204 || status == 205) {
                raise_completed(view, id, false, web_error_status_connection_aborted);
            } else {
                view->source = uri;
                raise_content_loading(view, id, false);
                raise_completed(view, id, true, 0);
            }
        } else {
            record(what + " sent to its server");
            Fetched fetched;
            if (uri.starts_with(L"http://")) {
                fetched = fetch(uri);
                record("fetched " + utf8(uri) + " " + std::to_string(fetched.status) + " " +
                       std::to_string(fetched.body.size()));
                show_page(view, fetched);
            }
            view->source = uri;
            const bool reached = uri.starts_with(L"http://") && !fetched.refused;
            raise_content_loading(view, id, !reached);
            raise_completed(view, id, reached, web_error_status_cannot_connect);
        }
        --view->page_requests;
        resume_events(view);
        finish_events(view);
        release(view);
    });
}

void raise_events(WebViewObject* view, const std::string& page) {
    std::string list = utf8(variable(L"ROVAROV_TEST_ENGINE_EVENTS"));
    // "{page}" stands for the address of the page just loaded.
    for (auto at = list.find("{page}"); at != std::string::npos; at = list.find("{page}", at + page.size()))
        list.replace(at, 6, page);
    raise_list(view, std::move(list));
}

void raise_list(WebViewObject* view, std::string list) {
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
        if (word[0] == "wait" && (view->open_dialogs > 0 || view->page_requests > 0)) {
            // What follows waits for the open dialog's answer and the page's navigations.
            record(line + " waiting");
            view->waiting_events = start < list.size() ? list.substr(start) : std::string(";");
            return;
        }
        if (word[0] == "click") {
            // The user clicks the page: real input, as a user-initiated request needs one
            // (a pointer move there and back; the session's last-input time moves with it).
            ::Sleep(20);  // GetLastInputInfo counts in milliseconds: a click of its own
            INPUT moves[2]{};
            for (auto& move : moves) {
                move.type = INPUT_MOUSE;
                move.mi.dwFlags = MOUSEEVENTF_MOVE;
            }
            moves[0].mi.dx = 1;
            moves[1].mi.dx = -1;
            line += " input " + std::to_string(::SendInput(2, moves, sizeof(INPUT)));
        } else if (word[0] == "navigation" || word[0] == "download-link") {
            const bool download = word[0] == "download-link";
            auto* args = make<StartingArgsObject>(&starting_args_table, iid_navigation_starting_event_args,
                                                  "ICoreWebView2NavigationStartingEventArgs");
            const UINT64 id = args->id = ++view->navigations;
            args->uri = wide(arg(1));
            const std::wstring args_uri = args->uri;
            args->user = download || arg(2) == "1";
            args->redirect = !download && arg(3) == "1";
            line +=
                raise(view, &WebViewObject::starting_handlers, args) ? " cancel " + flag(args->cancel) : " no handler";
            const BOOL cancelled = args->cancel;
            release(args);
            if (cancelled) {
                complete_cancelled(view, id);
            } else if (!download) {
                page_navigation(view, args_uri, wide(word.size() > 4 ? word[4] : "GET"), id);
            } else {
                // A link to a file: the navigation ends aborted, then the download starts, in this
                // order (WebView2Feedback #4417; also #5172, #2163). The page stays as it was.
                hold(view);
                later(0, [view, id] {
                    raise_completed(view, id, false, web_error_status_connection_aborted);
                    auto* args = make<DownloadArgsObject>(&download_args_table, iid_download_starting_event_args,
                                                          "ICoreWebView2DownloadStartingEventArgs");
                    const bool handled = raise(view, &WebViewObject::download_handlers, args);
                    record("download " + (handled ? "cancel " + flag(args->cancel) + " handled " + flag(args->handled)
                                                  : std::string("no handler")));
                    release(args);
                    release(view);
                });
            }
        } else if (word[0] == "new-window") {
            auto* args = make<NewWindowArgsObject>(&new_window_args_table, iid_new_window_requested_event_args,
                                                   "ICoreWebView2NewWindowRequestedEventArgs");
            args->uri = wide(arg(1));
            args->user = arg(2) == "1";
            line += raise(view, &WebViewObject::new_window_handlers, args) ? " handled " + flag(args->handled)
                                                                           : " no handler";
            // Handled without a new view, newer runtimes (136 on) report a failed navigation
            // (WebView2Feedback #5257). Neither its id nor its status is documented: an id no
            // NavigationStarting announced, and UNKNOWN, which reads like any real failure.
            if (args->handled) {
                const UINT64 id = ++view->navigations;
                hold(view);
                later(0, [view, id] {
                    raise_completed(view, id, false, 0);
                    release(view);
                });
            }
            release(args);
        } else if (word[0] == "permission") {
            auto* args = make<PermissionArgsObject>(&permission_args_table, iid_permission_requested_event_args,
                                                    "ICoreWebView2PermissionRequestedEventArgs");
            args->kind = std::stoi(arg(1));
            line += raise(view, &WebViewObject::permission_handlers, args) ? " state " + std::to_string(args->state)
                                                                           : " no handler";
            release(args);
        } else if (word[0] == "download") {
            auto* args = make<DownloadArgsObject>(&download_args_table, iid_download_starting_event_args,
                                                  "ICoreWebView2DownloadStartingEventArgs");
            line += raise(view, &WebViewObject::download_handlers, args)
                        ? " cancel " + flag(args->cancel) + " handled " + flag(args->handled)
                        : " no handler";
            release(args);
        } else if (word[0] == "dialog") {
            // "dialog <alert|confirm|prompt|beforeunload> <message> [default text]"
            auto* args = make<DialogArgsObject>(&dialog_args_table, iid_script_dialog_opening_event_args,
                                                "ICoreWebView2ScriptDialogOpeningEventArgs");
            args->view = view;
            const std::string kind = arg(1);
            args->kind = kind == "confirm"        ? script_dialog_confirm
                         : kind == "prompt"       ? script_dialog_prompt
                         : kind == "beforeunload" ? script_dialog_beforeunload
                                                  : script_dialog_alert;
            args->message = wide(arg(2));
            args->default_text = word.size() > 3 ? wide(word[3]) : std::wstring();
            if (default_script_dialogs)
                line += " the engine's own dialog";
            else if (!raise(view, &WebViewObject::dialog_handlers, args))
                line += " no handler";
            else if (args->deferred)
                line += " deferred";
            else
                line += std::string(" accept ") + (args->accepted ? "1" : "0") + " result " + utf8(args->result);
            release(args);
        } else if (word[0] == "login") {
            auto* args = make<LoginArgsObject>(&login_args_table, iid_basic_authentication_requested_event_args,
                                               "ICoreWebView2BasicAuthenticationRequestedEventArgs");
            args->uri = wide(arg(1));
            // Without a handler, or not cancelled, the engine asks the user for a name and a password.
            line += raise(view, &WebViewObject::login_handlers, args) ? " cancel " + flag(args->cancel) : " no handler";
            release(args);
        } else if (word[0] == "external") {
            auto* args = make<ExternalArgsObject>(&external_args_table, iid_launching_external_uri_scheme_event_args,
                                                  "ICoreWebView2LaunchingExternalUriSchemeEventArgs");
            args->uri = wide(arg(1));
            line +=
                raise(view, &WebViewObject::external_handlers, args) ? " cancel " + flag(args->cancel) : " no handler";
            release(args);
        }
        record(line);
    }
    view->events_listed = true;
    finish_events(view);
}

bool events_while_loading() { return variable(L"ROVAROV_TEST_ENGINE_EVENTS_WHEN") == L"loading"; }

// The host's Navigate or Reload.
void start_navigation(WebViewObject* view, std::wstring uri) {
    const UINT64 id = ++view->navigations;
    // Leaving a hung page: its renderer is still hung until the next document commits, so one
    // more report may come (the reports run "until the process becomes responsive again").
    if (std::exchange(view->hung, false)) {
        hold(view);
        later(0, [view] {
            fail_process(view, 2);
            release(view);
        });
    }
    auto begin = [view, uri, id] {
        // "Navigations initiated via WebView2 APIs are considered as user initiated" (documented
        // on ICoreWebView2NavigationStartingEventArgs::get_IsUserInitiated).
        auto* starting = make<StartingArgsObject>(&starting_args_table, iid_navigation_starting_event_args,
                                                  "ICoreWebView2NavigationStartingEventArgs");
        starting->uri = uri;
        starting->id = id;
        starting->user = TRUE;
        raise(view, &WebViewObject::starting_handlers, starting);
        const BOOL cancelled = starting->cancel;
        release(starting);
        record("starting " + utf8(uri) + " cancel " + flag(cancelled));
        if (cancelled) return complete_cancelled(view, id);
        if (!built_in_address(uri) && events_while_loading() && !std::exchange(view->events_raised, true))
            raise_events(view, utf8(uri));
        // A page that never commits: nothing more happens.
        if (fault() == L"hang" && !built_in_address(uri)) return;
        hold(view);  // held by the pending work
        later(load_delay(), [view, uri, id] {
            complete_navigation(view, uri, id);
            if (!built_in_address(uri) && !std::exchange(view->events_raised, true)) raise_events(view, utf8(uri));
            release(view);
        });
    };
    // The documentation does not say whether NavigationStarting comes inside Navigate or after
    // it returned: after, unless ROVAROV_TEST_ENGINE_STARTING=inside.
    if (variable(L"ROVAROV_TEST_ENGINE_STARTING") == L"inside") return begin();
    hold(view);
    later(0, [view, begin] {
        begin();
        release(view);
    });
}

const WebView18Vtbl view_table = [] {
    WebView18Vtbl t18{};
    WebViewVtbl& t = t18.base.base.base;
    t.unknown = unknown_slots<WebView>();
    t.add_NavigationStarting =
        &add_handler<WebView, webview_1, NavigationStartingEventHandler, &WebViewObject::starting_handlers>;
    t.remove_NavigationStarting =
        &remove_handler<WebView, webview_1, NavigationStartingEventHandler, &WebViewObject::starting_handlers>;
    t.add_NewWindowRequested =
        &add_handler<WebView, webview_1, NewWindowRequestedEventHandler, &WebViewObject::new_window_handlers>;
    t.remove_NewWindowRequested =
        &remove_handler<WebView, webview_1, NewWindowRequestedEventHandler, &WebViewObject::new_window_handlers>;
    t.add_PermissionRequested =
        &add_handler<WebView, webview_1, PermissionRequestedEventHandler, &WebViewObject::permission_handlers>;
    t.remove_PermissionRequested =
        &remove_handler<WebView, webview_1, PermissionRequestedEventHandler, &WebViewObject::permission_handlers>;
    t18.base.base.add_DownloadStarting =
        &add_handler<WebView4, webview_4, DownloadStartingEventHandler, &WebViewObject::download_handlers>;
    t18.base.base.remove_DownloadStarting =
        &remove_handler<WebView4, webview_4, DownloadStartingEventHandler, &WebViewObject::download_handlers>;
    t18.base.add_BasicAuthenticationRequested =
        &add_handler<WebView10, webview_10, BasicAuthenticationRequestedEventHandler, &WebViewObject::login_handlers>;
    t18.base.remove_BasicAuthenticationRequested =
        &remove_handler<WebView10, webview_10, BasicAuthenticationRequestedEventHandler,
                        &WebViewObject::login_handlers>;
    t.add_ContentLoading =
        &add_handler<WebView, webview_1, ContentLoadingEventHandler, &WebViewObject::content_handlers>;
    t.remove_ContentLoading =
        &remove_handler<WebView, webview_1, ContentLoadingEventHandler, &WebViewObject::content_handlers>;
    t.add_ScriptDialogOpening =
        &add_handler<WebView, webview_1, ScriptDialogOpeningEventHandler, &WebViewObject::dialog_handlers>;
    t.remove_ScriptDialogOpening =
        &remove_handler<WebView, webview_1, ScriptDialogOpeningEventHandler, &WebViewObject::dialog_handlers>;
    t18.add_LaunchingExternalUriScheme =
        &add_handler<WebView18, webview_18, LaunchingExternalUriSchemeEventHandler, &WebViewObject::external_handlers>;
    t18.remove_LaunchingExternalUriScheme =
        &remove_handler<WebView18, webview_18, LaunchingExternalUriSchemeEventHandler,
                        &WebViewObject::external_handlers>;
    t.get_Settings = [](WebView* self, Settings** settings) -> HRESULT {
        face_called(self, webview_1, "get_Settings");
        auto* object = make<SettingsObject>(&settings_tables[settings_1], iid_settings, "ICoreWebView2Settings");
        object->add_face(&settings_tables[settings_3], iid_settings3, "ICoreWebView2Settings3");
        object->add_face(&settings_tables[settings_4], iid_settings4, "ICoreWebView2Settings4");
        object->add_face(&settings_tables[settings_5], iid_settings5, "ICoreWebView2Settings5");
        object->add_face(&settings_tables[settings_6], iid_settings6, "ICoreWebView2Settings6");
        if (old_runtime()) object->answered = 1;
        *settings = face(object);
        return S_OK;
    };
    t.Navigate = [](WebView* self, LPCWSTR uri) -> HRESULT {
        auto* view = &self_of<WebViewObject>(self, 0, "Navigate");
        record("navigate " + utf8(uri));
        start_navigation(view, uri);
        return S_OK;
    };
    t.get_Source = [](WebView* self, LPWSTR* uri) -> HRESULT {
        *uri = task_copy(self_of<WebViewObject>(self, 0, "get_Source").source);
        return S_OK;
    };
    t.Reload = [](WebView* self) -> HRESULT {
        auto* view = &self_of<WebViewObject>(self, 0, "Reload");
        record("reload");
        start_navigation(view, view->source);
        return S_OK;
    };
    t.Stop = [](WebView* self) -> HRESULT {
        face_called(self, webview_1, "Stop");
        record("stop");
        return S_OK;
    };
    t.add_ProcessFailed = &add_handler<WebView, webview_1, ProcessFailedEventHandler, &WebViewObject::failed_handlers>;
    t.remove_ProcessFailed =
        &remove_handler<WebView, webview_1, ProcessFailedEventHandler, &WebViewObject::failed_handlers>;
    t.add_ContainsFullScreenElementChanged =
        &add_handler<WebView, webview_1, ContainsFullScreenElementChangedEventHandler,
                     &WebViewObject::full_screen_handlers>;
    t.remove_ContainsFullScreenElementChanged =
        &remove_handler<WebView, webview_1, ContainsFullScreenElementChangedEventHandler,
                        &WebViewObject::full_screen_handlers>;
    t.get_ContainsFullScreenElement = [](WebView* self, BOOL* full) -> HRESULT {
        *full = self_of<WebViewObject>(self, 0, "get_ContainsFullScreenElement").full_screen;
        return S_OK;
    };
    t.add_NavigationCompleted = [](WebView* self, NavigationCompletedEventHandler* handler,
                                   EventRegistrationToken* token) -> HRESULT {
        auto* view = &self_of<WebViewObject>(self, 0, "add_NavigationCompleted");
        handler->vtbl->unknown.AddRef(handler);
        token->value = view->next_token++;
        view->completed_handlers[token->value] = handler;
        return S_OK;
    };
    t.remove_NavigationCompleted = [](WebView* self, EventRegistrationToken token) -> HRESULT {
        auto* view = &self_of<WebViewObject>(self, 0, "remove_NavigationCompleted");
        if (auto it = view->completed_handlers.find(token.value); it != view->completed_handlers.end()) {
            it->second->vtbl->unknown.Release(it->second);
            view->completed_handlers.erase(it);
        }
        return S_OK;
    };
    t.ExecuteScript = [](WebView* self, LPCWSTR script, ExecuteScriptCompletedHandler* handler) -> HRESULT {
        face_called(self, webview_1, "ExecuteScript");
        FILETIME now{};
        ::GetSystemTimePreciseAsFileTime(&now);
        const auto filetime =
            static_cast<long long>(static_cast<unsigned long long>(now.dwHighDateTime) << 32 | now.dwLowDateTime);
        record("script " + std::to_string(filetime) + " " + utf8(script));
        auto* view = &self_of<WebViewObject>(self, 0, "ExecuteScript");
        if (built_in_address(view->source)) exit_browser_at(view, L"script");
        if (handler && view->looping) {
            handler->vtbl->unknown.AddRef(handler);
            view->stuck_scripts.push_back(handler);
        } else if (handler && view->open_dialogs > 0) {
            // The page's script is inside alert() and the like until the dialog is answered: a
            // script asked meanwhile runs after it, on the same thread.
            handler->vtbl->unknown.AddRef(handler);
            view->after_dialog.push_back(handler);
        } else if (handler) {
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
        auto* view = &self_of<WebViewObject>(self, 0, "add_WebResourceRequested");
        handler->vtbl->unknown.AddRef(handler);
        token->value = view->next_token++;
        view->resource_handlers[token->value] = handler;
        return S_OK;
    };
    t.remove_WebResourceRequested = [](WebView* self, EventRegistrationToken token) -> HRESULT {
        auto* view = &self_of<WebViewObject>(self, 0, "remove_WebResourceRequested");
        if (auto it = view->resource_handlers.find(token.value); it != view->resource_handlers.end()) {
            it->second->vtbl->unknown.Release(it->second);
            view->resource_handlers.erase(it);
        }
        return S_OK;
    };
    t.AddWebResourceRequestedFilter = [](WebView* self, LPCWSTR uri, int context) -> HRESULT {
        record("filter " + utf8(uri) + " " + std::to_string(context));
        self_of<WebViewObject>(self, 0, "AddWebResourceRequestedFilter").filters.emplace_back(uri, context);
        return S_OK;
    };
    fill_unused(t18);
    return t18;
}();

const Controller2Vtbl controller_table = [] {
    Controller2Vtbl full{};
    ControllerVtbl& t = full.base;
    t.unknown = unknown_slots<Controller>();
    full.put_DefaultBackgroundColor = [](Controller2* self, Color colour) -> HRESULT {
        auto* view = self_of<ControllerObject>(self, 1, "put_DefaultBackgroundColor").view;
        record("background " + colour_text(colour));
        set_background(view, colour);
        return S_OK;
    };
    t.put_IsVisible = [](Controller* self, BOOL visible) -> HRESULT {
        face_called(self, 0, "put_IsVisible");
        record("visible " + flag(visible));
        return S_OK;
    };
    t.put_Bounds = [](Controller* self, RECT bounds) -> HRESULT {
        auto* view = self_of<ControllerObject>(self, 0, "put_Bounds").view;
        view->bounds = bounds;
        for (HWND shown : {view->page, view->backdrop})
            if (shown)
                ::MoveWindow(shown, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top,
                             TRUE);
        record("bounds " + std::to_string(bounds.left) + " " + std::to_string(bounds.top) + " " +
               std::to_string(bounds.right) + " " + std::to_string(bounds.bottom));
        return S_OK;
    };
    t.MoveFocus = [](Controller* self, int) -> HRESULT {
        face_called(self, 0, "MoveFocus");
        record("focus");
        return S_OK;
    };
    t.NotifyParentWindowPositionChanged = [](Controller* self) -> HRESULT {
        face_called(self, 0, "NotifyParentWindowPositionChanged");
        return S_OK;
    };
    t.Close = [](Controller* self) -> HRESULT {
        auto* view = self_of<ControllerObject>(self, 0, "Close").view;
        for (HWND* shown : {&view->page, &view->backdrop})
            if (*shown) ::DestroyWindow(std::exchange(*shown, nullptr));
        record("close");
        return S_OK;
    };
    t.get_CoreWebView2 = [](Controller* self, WebView** view) -> HRESULT {
        auto* controller = &self_of<ControllerObject>(self, 0, "get_CoreWebView2");
        hold(controller->view);
        *view = face(controller->view);
        return S_OK;
    };
    fill_unused(full);
    return full;
}();
const Controller2Vtbl controller_tables[] = {only_first(controller_table, 26), controller_table};

const WebView18Vtbl view_tables[] = {only_first(view_table, 61), only_first(view_table, 77), only_first(view_table, 99),
                                     view_table};

// A controller and its web view, as the engine makes them for the host.
ControllerObject* make_controller(HWND parent, std::optional<Color> background) {
    auto* controller = make<ControllerObject>(&controller_tables[0], iid_controller, "ICoreWebView2Controller");
    controller->add_face(&controller_tables[1], iid_controller2, "ICoreWebView2Controller2");
    auto* view = make<WebViewObject>(&view_tables[webview_1], iid_webview, "ICoreWebView2");
    view->add_face(&view_tables[webview_4], iid_webview4, "ICoreWebView2_4");
    view->add_face(&view_tables[webview_10], iid_webview10, "ICoreWebView2_10");
    view->add_face(&view_tables[webview_18], iid_webview18, "ICoreWebView2_18");
    if (old_runtime()) controller->answered = view->answered = 1;
    view->parent = parent;
    controller->view = view;
    show_first_frame(view, background);
    return controller;
}

// The controller options: ICoreWebView2ControllerOptions, then _3 (_2, the script locale, the
// host never asks for).
struct OptionsObject : Object {
    std::optional<Color> background;
};
const ControllerOptions3Vtbl options_table = [] {
    ControllerOptions3Vtbl t{};
    t.base.unknown = unknown_slots<ControllerOptions>();
    t.put_DefaultBackgroundColor = [](ControllerOptions3* self, Color colour) -> HRESULT {
        self_of<OptionsObject>(self, 1, "put_DefaultBackgroundColor").background = colour;
        return S_OK;
    };
    fill_unused(t);
    return t;
}();
const ControllerOptions3Vtbl options_tables[] = {only_first(options_table, 7), options_table};

HRESULT create_controller(HWND parent, ControllerCompletedHandler* handler, std::optional<Color> background) {
    record(std::string("controller ") + (::IsWindow(parent) ? "window" : "no-window") +
           (background ? " background " + colour_text(*background) : ""));
    handler->vtbl->unknown.AddRef(handler);
    later(0, [handler, parent, background] {
        if (variable(L"ROVAROV_TEST_ENGINE_FAIL") == L"controller") {
            handler->vtbl->Invoke(handler, E_FAIL, nullptr);
        } else {
            auto* controller = make_controller(parent, background);
            handler->vtbl->Invoke(handler, S_OK, face(controller));
            release(controller);  // the host holds its own
        }
        handler->vtbl->unknown.Release(handler);
    });
    return S_OK;
}

// The environment's interfaces: ICoreWebView2Environment, then _10 (the host asks for no other).
const Environment10Vtbl environment_table = [] {
    Environment10Vtbl t10{};
    EnvironmentVtbl& t = t10.base;
    t.unknown = unknown_slots<Environment>();
    t.CreateCoreWebView2Controller = [](Environment* self, HWND parent,
                                        ControllerCompletedHandler* handler) -> HRESULT {
        face_called(self, 0, "CreateCoreWebView2Controller");
        return create_controller(parent, handler, std::nullopt);
    };
    t10.CreateCoreWebView2ControllerOptions = [](Environment10* self, ControllerOptions** options) -> HRESULT {
        face_called(self, 1, "CreateCoreWebView2ControllerOptions");
        auto* object =
            make<OptionsObject>(&options_tables[0], iid_controller_options, "ICoreWebView2ControllerOptions");
        object->add_face(&options_tables[1], iid_controller_options3, "ICoreWebView2ControllerOptions3");
        *options = face(object);
        return S_OK;
    };
    t10.CreateCoreWebView2ControllerWithOptions = [](Environment10* self, HWND parent, ControllerOptions* options,
                                                     ControllerCompletedHandler* handler) -> HRESULT {
        face_called(self, 1, "CreateCoreWebView2ControllerWithOptions");
        // Options are optional; when given, they are the engine's own.
        const auto background =
            options ? self_of<OptionsObject>(options, 0, "CreateCoreWebView2ControllerWithOptions").background
                    : std::nullopt;
        return create_controller(parent, handler, background);
    };
    t.CreateWebResourceResponse = [](Environment* self, IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                     WebResourceResponse** response) -> HRESULT {
        face_called(self, 0, "CreateWebResourceResponse");
        auto* object =
            make<ResponseObject>(&response_table, iid_web_resource_response, "ICoreWebView2WebResourceResponse");
        object->status = status;
        object->reason = reason ? reason : L"";
        object->headers = headers ? headers : L"";
        // Read now, as the real engine would before the stream's owner lets go of it.
        if (content) {
            char chunk[4096];
            ULONG got = 0;
            while (SUCCEEDED(content->Read(chunk, sizeof chunk, &got)) && got > 0) object->body.append(chunk, got);
        }
        *response = face(object);
        return S_OK;
    };
    fill_unused(t10);
    return t10;
}();
const Environment10Vtbl environment_tables[] = {only_first(environment_table, 8), environment_table};

// ICoreWebView2EnvironmentOptions2, the next version, which the engine asks the host's options
// for; a host without it must say no as COM says (E_NOINTERFACE, the pointer set to null).
constexpr GUID iid_environment_options2{0xff85c98a, 0x1ba7, 0x4a6b, {0x90, 0xc8, 0x2b, 0x75, 0x2c, 0x89, 0xe9, 0xe2}};

// One string property of the host's options: the host hands out a copy the engine frees with
// CoTaskMemFree (an [out] string's rule), so memory from anywhere else ends the test.
std::string option_text(EnvironmentOptions* options, HRESULT(STDMETHODCALLTYPE* get)(EnvironmentOptions*, LPWSTR*),
                        const char* name) {
    LPWSTR value = nullptr;
    if (FAILED(get(options, &value))) broken(std::string("the environment options' ") + name + " failed");
    if (!value) return {};
    IMalloc* allocator = nullptr;
    const bool ours = SUCCEEDED(::CoGetMalloc(1, &allocator)) && allocator->DidAlloc(value) == 1;
    if (allocator) allocator->Release();
    if (!ours) broken(std::string("the environment options' ") + name + " is not in CoTaskMemAlloc memory");
    std::string text = utf8(value);
    ::CoTaskMemFree(value);
    return text;
}

// Chromium's autoplay policy from the browser's command line: the last --autoplay-policy wins
// (AdditionalBrowserArguments: "If a switch is specified multiple times, only the last instance
// is used"); without one, a desktop browser's default, which wants the user's activation of the
// document before media with sound plays (Chromium's media/base/media_switches.cc).
std::string autoplay_policy(const std::string& arguments) {
    constexpr std::string_view key = "--autoplay-policy=";
    std::string policy = "document-user-activation-required";
    std::size_t at = 0;
    while (at < arguments.size()) {
        const std::size_t end = std::min(arguments.find(' ', at), arguments.size());
        const std::string_view word(arguments.data() + at, end - at);
        if (word.starts_with(key)) policy = std::string(word.substr(key.size()));
        at = end + 1;
    }
    return policy;
}

// The engine reads the host's options while it starts the browser process, through the
// interface it asks for, and lets go of them.
void read_options(IUnknown* given) {
    std::string arguments;
    if (given) {
        EnvironmentOptions* options = nullptr;
        if (FAILED(given->QueryInterface(iid_environment_options, reinterpret_cast<void**>(&options))) || !options)
            broken("the environment options answer no ICoreWebView2EnvironmentOptions");
        void* later_version = reinterpret_cast<void*>(1);
        const HRESULT asked = given->QueryInterface(iid_environment_options2, &later_version);
        if (FAILED(asked) && later_version)
            broken("the environment options refused an interface without clearing the pointer");
        if (SUCCEEDED(asked) && later_version) static_cast<IUnknown*>(later_version)->Release();
        arguments = option_text(options, options->vtbl->get_AdditionalBrowserArguments, "AdditionalBrowserArguments");
        record("options arguments " + arguments);
        record("options language " + option_text(options, options->vtbl->get_Language, "Language"));
        record("options version " + option_text(options, options->vtbl->get_TargetCompatibleBrowserVersion,
                                                "TargetCompatibleBrowserVersion"));
        BOOL single_sign_on = TRUE;
        if (FAILED(options->vtbl->get_AllowSingleSignOnUsingOSPrimaryAccount(options, &single_sign_on)))
            broken("the environment options' AllowSingleSignOnUsingOSPrimaryAccount failed");
        record(std::string("options single-sign-on ") + (single_sign_on ? "1" : "0"));
        options->vtbl->unknown.Release(options);
    }
    record("autoplay " + autoplay_policy(arguments));
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(bool check_running_instance, int runtime_type, PCWSTR user_data_folder,
                                                IUnknown* options, EnvironmentCompletedHandler* handler) {
    record(std::string("environment ") + (check_running_instance ? "1" : "0") + " " + std::to_string(runtime_type) +
           " " + utf8(user_data_folder ? user_data_folder : L""));
    read_options(options);
    // The engine makes its user data folder where it is missing, and an environment whose folder
    // it cannot make or write fails with E_ACCESSDENIED (so under Program Files, where the
    // default folder beside the executable is); this one fails when it cannot make it.
    bool usable = true;
    if (user_data_folder && *user_data_folder) {
        std::error_code error;
        const std::filesystem::path folder(user_data_folder);
        std::filesystem::create_directories(folder, error);
        usable = std::filesystem::is_directory(folder, error);
    }
    handler->vtbl->unknown.AddRef(handler);
    later(0, [handler, usable] {
        if (!usable || variable(L"ROVAROV_TEST_ENGINE_FAIL") == L"environment") {
            handler->vtbl->Invoke(handler, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), nullptr);
        } else if (browser_gone && variable(L"ROVAROV_TEST_ENGINE_FAIL") == L"environment-again") {
            // The runtime's files gone with its browser process (an update or an uninstall
            // meanwhile): the runtime is no longer found.
            handler->vtbl->Invoke(handler, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), nullptr);
        } else {
            auto* environment =
                make<EnvironmentObject>(&environment_tables[0], iid_environment, "ICoreWebView2Environment");
            environment->add_face(&environment_tables[1], iid_environment10, "ICoreWebView2Environment10");
            if (old_runtime()) environment->answered = 1;
            handler->vtbl->Invoke(handler, S_OK, face(environment));
            release(environment);
        }
        handler->vtbl->unknown.Release(handler);
    });
    return S_OK;
}
