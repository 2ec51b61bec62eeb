// The Win32 + WebView2 backend of the shell.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "runtime.hpp"
#include "shell/shell.hpp"
#include "system/paths.hpp"
#include "text.hpp"
#include "webview.hpp"

namespace shell {
namespace {

using win32::narrow;
using win32::widen;

constexpr wchar_t window_class[] = L"RovarovShellWindow";
constexpr wchar_t dispatcher_class[] = L"RovarovShellDispatcher";
constexpr UINT run_job_message = WM_APP + 1;
constexpr UINT ready_message = WM_APP + 2;
// The splash page's background, so the window shows no white flash before the page paints.
constexpr COLORREF splash_background = RGB(0x14, 0x12, 0x0f);

constexpr std::string_view missing_runtime_text =
    "De WebView2-runtime van Microsoft ontbreekt. Installeer Rovarov TV opnieuw of installeer de WebView2-runtime.";

// Per-monitor DPI functions, present from Windows 10 1607 on; looked up at run time so the
// program still starts on older systems, at 96 DPI.
struct DpiFunctions {
    using SetAwareness = BOOL(WINAPI*)(HANDLE);
    using ForWindow = UINT(WINAPI*)(HWND);
    using AdjustForDpi = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
    SetAwareness set_awareness = nullptr;
    ForWindow for_window = nullptr;
    AdjustForDpi adjust = nullptr;
};

const DpiFunctions& dpi_functions() {
    static const DpiFunctions functions = [] {
        DpiFunctions f;
        if (HMODULE user32 = ::GetModuleHandleW(L"user32.dll")) {
            f.set_awareness = reinterpret_cast<DpiFunctions::SetAwareness>(
                reinterpret_cast<void*>(::GetProcAddress(user32, "SetProcessDpiAwarenessContext")));
            f.for_window = reinterpret_cast<DpiFunctions::ForWindow>(
                reinterpret_cast<void*>(::GetProcAddress(user32, "GetDpiForWindow")));
            f.adjust = reinterpret_cast<DpiFunctions::AdjustForDpi>(
                reinterpret_cast<void*>(::GetProcAddress(user32, "AdjustWindowRectExForDpi")));
        }
        return f;
    }();
    return functions;
}

UINT window_dpi(HWND window) {
    const auto& dpi = dpi_functions();
    const UINT value = dpi.for_window ? dpi.for_window(window) : 0;
    return value ? value : USER_DEFAULT_SCREEN_DPI;
}

// The whole window's size for a client area of `inner` logical pixels at the window's DPI.
SIZE outer_size(HWND window, LogicalSize inner) {
    const UINT dpi = window_dpi(window);
    RECT rect{0, 0, ::MulDiv(inner.width, static_cast<int>(dpi), 96), ::MulDiv(inner.height, static_cast<int>(dpi), 96)};
    const auto style = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE));
    const auto ex_style = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE));
    const auto& functions = dpi_functions();
    if (functions.adjust)
        functions.adjust(&rect, style, FALSE, ex_style, dpi);
    else
        ::AdjustWindowRectEx(&rect, style, FALSE, ex_style);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

struct IconDeleter {
    void operator()(HICON icon) const { ::DestroyIcon(icon); }
};
using IconPtr = std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter>;

struct BitmapDeleter {
    void operator()(HBITMAP bitmap) const { ::DeleteObject(bitmap); }
};
using BitmapPtr = std::unique_ptr<std::remove_pointer_t<HBITMAP>, BitmapDeleter>;

// An icon from RGBA pixels: a 32-bit colour bitmap carries the alpha, the mask is unused.
IconPtr icon_from(const RgbaImage& image) {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4)
        return nullptr;
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = image.width;
    header.bV5Height = -image.height;
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = ::GetDC(nullptr);
    BitmapPtr color(::CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0));
    ::ReleaseDC(nullptr, screen);
    if (!color || !bits) return nullptr;
    auto* out = static_cast<std::uint8_t*>(bits);
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        out[i] = image.pixels[i + 2];
        out[i + 1] = image.pixels[i + 1];
        out[i + 2] = image.pixels[i];
        out[i + 3] = image.pixels[i + 3];
    }
    BitmapPtr mask(::CreateBitmap(image.width, image.height, 1, 1, nullptr));
    if (!mask) return nullptr;
    ICONINFO info{TRUE, 0, 0, mask.get(), color.get()};
    return IconPtr(::CreateIconIndirect(&info));
}

// "scheme:" with a scheme as URLs spell it.
bool is_absolute_url(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = url[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) return false;
    }
    return true;
}

std::wstring start_address(std::string_view page) {
    if (page.find("://") != std::string_view::npos) return widen(page);
    return std::wstring(win32::asset_origin) + widen(page);
}

struct WindowRecord {
    App::Backend* backend = nullptr;
    std::string label;
    HWND window = nullptr;  // destroyed by the window procedure's WM_DESTROY path
    LogicalSize min_inner_size;
    std::unique_ptr<win32::WebViewHost> view;
};

// Work another thread hands to the UI thread.
struct Job {
    enum class Kind { script, navigation } kind;
    std::string label, text;
};

}  // namespace

struct App::Backend final : Context {
    SetupHook setup;
    AppConfig config;
    RunHandler handler;
    HWND dispatcher = nullptr;
    DWORD ui_thread = 0;
    IconPtr default_icon;
    std::shared_ptr<win32::Engine> engine;
    std::map<std::string, std::unique_ptr<WindowRecord>, std::less<>> windows;  // UI thread only
    std::mutex live_mutex;
    std::set<std::string, std::less<>> live_labels;  // the windows other threads may address
    bool starting = true;              // the start-up hook has not returned yet
    std::vector<HWND> deferred_closes;  // close requests that arrived meanwhile
    int exit_code = 0;
    bool loop_ended = false;

    Result<std::filesystem::path> resource_dir() override {
        auto dir = sys::executable_dir();
        if (!dir) return std::unexpected(Error{"cannot locate the executable: " + sys::describe(dir.error())});
        return *dir;
    }
    Result<std::filesystem::path> local_data_dir() override;
    Result<Window> create_window(const WindowSpec& settings) override;
    Result<void> navigate(std::string_view label, std::string_view url) override;
    Result<void> evaluate_script(std::string_view label, std::string script) override;
    Result<void> post(Job job);

    void emit(RunEvent event) {
        if (handler) handler(*this, event);
    }
    Result<std::shared_ptr<win32::Engine>> start_engine();
    void start();
    void on_close(WindowRecord& record);
    void on_destroyed(WindowRecord& record);
    void close_all_windows();

    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l);
    static LRESULT CALLBACK dispatcher_procedure(HWND window, UINT message, WPARAM w, LPARAM l);
};

Result<std::filesystem::path> App::Backend::local_data_dir() {
    PWSTR folder = nullptr;
    const HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder);
    std::unique_ptr<wchar_t, decltype(&::CoTaskMemFree)> owned(folder, ::CoTaskMemFree);
    if (FAILED(hr) || !folder) return std::unexpected(Error{"no local application data folder"});
    return std::filesystem::path(folder) / widen(config.identifier);
}

Result<std::shared_ptr<win32::Engine>> App::Backend::start_engine() {
    if (engine) return engine;
    const auto dll = win32::find_webview_engine();
    if (!dll) {
        // The user sees this, as the program itself shows nothing when start-up fails.
        std::fprintf(stderr, "%.*s\n", static_cast<int>(missing_runtime_text.size()), missing_runtime_text.data());
        std::fflush(stderr);
        ::MessageBoxW(nullptr, widen(missing_runtime_text).c_str(), widen(config.product_name).c_str(),
                      MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
        return std::unexpected(Error{std::string(missing_runtime_text)});
    }
    // Beside the executable, where WebView2 puts its data by default, is not writable under
    // Program Files.
    std::wstring user_data;
    if (auto chosen = win32::environment_variable(L"WEBVIEW2_USER_DATA_FOLDER"); chosen && !chosen->empty()) {
        user_data = *chosen;
    } else {
        auto folder = local_data_dir();
        if (!folder) return std::unexpected(folder.error());
        user_data = (*folder / L"EBWebView").native();
    }
    auto started = win32::start_engine(*dll, user_data);
    if (!started) return std::unexpected(started.error());
    engine = std::move(*started);
    return engine;
}

Result<Window> App::Backend::create_window(const WindowSpec& settings) {
    if (windows.contains(settings.label)) return std::unexpected(Error{"a window labelled " + settings.label + " exists"});
    // Before any window exists: without a runtime there is no window to show.
    auto started = start_engine();
    if (!started) return std::unexpected(started.error());

    auto record = std::make_unique<WindowRecord>();
    record->backend = this;
    record->label = settings.label;
    record->min_inner_size = settings.min_inner_size;
    DWORD style = WS_OVERLAPPEDWINDOW;
    if (!settings.resizable) style &= ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);

    // Created hidden on the primary display, so its DPI is the one the size is computed for.
    HMONITOR primary = ::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoW(primary, &monitor);
    const RECT work = monitor.rcWork;
    HWND window = ::CreateWindowExW(0, window_class, widen(settings.title).c_str(), style, work.left, work.top, 100, 100,
                                    nullptr, nullptr, ::GetModuleHandleW(nullptr), record.get());
    if (!window)
        return std::unexpected(Error{"cannot create the window: " + sys::describe(sys::last_os_error())});

    const SIZE size = outer_size(window, settings.inner_size);
    int x = work.left, y = work.top;
    if (settings.centered) {
        x = std::max<int>(work.left, work.left + (work.right - work.left - size.cx) / 2);
        y = std::max<int>(work.top, work.top + (work.bottom - work.top - size.cy) / 2);
    }
    ::SetWindowPos(window, nullptr, x, y, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);

    WindowRecord& kept = *record;
    windows.emplace(settings.label, std::move(record));
    ::ShowWindow(window, SW_SHOWNORMAL);
    ::UpdateWindow(window);
    ::SetForegroundWindow(window);

    // A window that never got its web view is not a window the application had: it goes
    // without run events.
    auto abandon = [&](Error error) -> Result<Window> {
        auto owned = std::move(windows.find(settings.label)->second);
        windows.erase(settings.label);
        ::DestroyWindow(window);
        return std::unexpected(std::move(error));
    };
    auto view = win32::WebViewHost::create(engine, window, config.assets);
    if (!view) return abandon(view.error());
    kept.view = std::move(*view);
    if (auto loading = kept.view->start(start_address(settings.start_page)); !loading) return abandon(loading.error());
    kept.view->focus();
    {
        std::lock_guard lock(live_mutex);
        live_labels.insert(settings.label);
    }
    if (!starting)
        for (HWND waiting : std::exchange(deferred_closes, {})) ::PostMessageW(waiting, WM_CLOSE, 0, 0);
    return Window(*this, settings.label);
}

Result<void> App::Backend::navigate(std::string_view label, std::string_view url) {
    if (!is_absolute_url(url)) return std::unexpected(Error{"not an absolute URL: " + std::string(url)});
    if (::GetCurrentThreadId() != ui_thread) return post({Job::Kind::navigation, std::string(label), std::string(url)});
    auto it = windows.find(label);
    if (it == windows.end() || !it->second->view) return std::unexpected(Error{"no window labelled " + std::string(label)});
    return it->second->view->navigate(widen(url));
}

Result<void> App::Backend::evaluate_script(std::string_view label, std::string script) {
    return post({Job::Kind::script, std::string(label), std::move(script)});
}

Result<void> App::Backend::post(Job job) {
    {
        std::lock_guard lock(live_mutex);
        if (!live_labels.contains(job.label)) return std::unexpected(Error{"no window labelled " + job.label});
    }
    // WebView2 is called on the UI thread only; the dispatcher window carries the job there,
    // also through modal loops (moving or sizing the window) that drop thread messages.
    auto posted = std::make_unique<Job>(std::move(job));
    if (!::PostMessageW(dispatcher, run_job_message, 0, reinterpret_cast<LPARAM>(posted.get())))
        return std::unexpected(Error{"cannot reach the UI thread: " + sys::describe(sys::last_os_error())});
    posted.release();
    return {};
}

void App::Backend::start() {
    for (const auto& settings : config.windows)
        if (auto window = create_window(settings); !window) {
            std::fprintf(stderr, "%s: cannot open window %s: %s\n", config.product_name.c_str(), settings.label.c_str(),
                         window.error().description.c_str());
            std::fflush(stderr);
            std::_Exit(EXIT_FAILURE);
        }
    if (setup)
        if (auto started = setup(*this); !started) {
            std::fprintf(stderr, "%s: start-up failed: %s\n", config.product_name.c_str(),
                         started.error().description.c_str());
            std::fflush(stderr);
            std::_Exit(EXIT_FAILURE);
        }
    starting = false;
    emit({RunEventKind::ready, {}, 0});
    // Closing waited for the hook; now it goes ahead.
    for (HWND window : std::exchange(deferred_closes, {})) ::PostMessageW(window, WM_CLOSE, 0, 0);
}

void App::Backend::on_close(WindowRecord& record) {
    // During the start-up hook, and while a window's web view is still being created (the
    // loop runs then), closing waits.
    if (starting || !record.view) {
        deferred_closes.push_back(record.window);
        return;
    }
    emit({RunEventKind::window_close_requested, record.label});
    ::DestroyWindow(record.window);
}

void App::Backend::on_destroyed(WindowRecord& record) {
    const std::string label = record.label;
    {
        std::lock_guard lock(live_mutex);
        live_labels.erase(label);
    }
    auto it = windows.find(label);
    if (it == windows.end()) return;
    auto owned = std::move(it->second);  // the web view goes with the window
    windows.erase(it);
    owned.reset();
    emit({RunEventKind::window_destroyed, label});
    if (windows.empty() && !loop_ended) {
        emit({RunEventKind::exit_requested, {}, 0});
        exit_code = 0;
        ::PostQuitMessage(exit_code);
    }
}

void App::Backend::close_all_windows() {
    std::vector<HWND> open;
    for (auto& [label, record] : windows) open.push_back(record->window);
    for (HWND window : open) ::DestroyWindow(window);
}

LRESULT CALLBACK App::Backend::window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE) {
        auto* created = reinterpret_cast<CREATESTRUCTW*>(l);
        auto* record = static_cast<WindowRecord*>(created->lpCreateParams);
        record->window = window;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(record));
    }
    auto* record = reinterpret_cast<WindowRecord*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!record) return ::DefWindowProcW(window, message, w, l);
    switch (message) {
    case WM_GETMINMAXINFO: {
        const SIZE minimum = outer_size(window, record->min_inner_size);
        reinterpret_cast<MINMAXINFO*>(l)->ptMinTrackSize = {minimum.cx, minimum.cy};
        return 0;
    }
    case WM_DPICHANGED: {
        const auto* suggested = reinterpret_cast<const RECT*>(l);
        ::SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                       suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE:
        if (record->view) record->view->fit(window);
        return 0;
    case WM_MOVE:
    case WM_MOVING:
        if (record->view) record->view->parent_moved();
        break;
    case WM_TIMER:
        if (record->view) record->view->on_timer(static_cast<UINT_PTR>(w));
        return 0;
    case WM_SETFOCUS:
        if (record->view) record->view->focus();
        return 0;
    case WM_CLOSE:
        record->backend->on_close(*record);
        return 0;
    case WM_DESTROY:
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        record->backend->on_destroyed(*record);
        return 0;
    default:
        break;
    }
    return ::DefWindowProcW(window, message, w, l);
}

LRESULT CALLBACK App::Backend::dispatcher_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    auto* self = reinterpret_cast<App::Backend*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == run_job_message) {
        std::unique_ptr<Job> job(reinterpret_cast<Job*>(l));
        if (self)
            if (auto it = self->windows.find(job->label); it != self->windows.end() && it->second->view) {
                if (job->kind == Job::Kind::script)
                    it->second->view->evaluate(widen(job->text));
                else
                    [[maybe_unused]] auto ignored = it->second->view->navigate(widen(job->text));
            }
        return 0;
    }
    if (message == ready_message && self) {
        self->start();
        return 0;
    }
    return ::DefWindowProcW(window, message, w, l);
}

App::App(std::unique_ptr<Backend> backend) : backend_(std::move(backend)) {}
App::App(App&&) noexcept = default;
App::~App() = default;

Result<App> build(Builder builder, AppConfig config) {
    // WebView2 lives in a single-threaded apartment on the UI thread.
    if (const HRESULT hr = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); FAILED(hr)) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
        return std::unexpected(Error{std::string("cannot initialise COM: ") + code});
    }
    // Crisp at any scale while the manifest stays DPI-unaware.
    if (const auto& dpi = dpi_functions(); dpi.set_awareness) {
        if (!dpi.set_awareness(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2))
            dpi.set_awareness(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
    }

    auto backend = std::make_unique<App::Backend>();
    backend->ui_thread = ::GetCurrentThreadId();
    backend->setup = std::move(builder.setup);
    backend->config = std::move(config);
    if (const auto& icon = backend->config.default_window_icon) backend->default_icon = icon_from(*icon);

    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW main_class{};
    main_class.cbSize = sizeof main_class;
    main_class.style = CS_HREDRAW | CS_VREDRAW;
    main_class.lpfnWndProc = App::Backend::window_procedure;
    main_class.hInstance = instance;
    main_class.hIcon = backend->default_icon.get();
    main_class.hIconSm = backend->default_icon.get();
    main_class.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW;
    main_class.hbrBackground = ::CreateSolidBrush(splash_background);  // lives as long as the class
    main_class.lpszClassName = window_class;
    if (!::RegisterClassExW(&main_class))
        return std::unexpected(Error{"cannot register the window class: " + sys::describe(sys::last_os_error())});

    WNDCLASSEXW dispatcher{};
    dispatcher.cbSize = sizeof dispatcher;
    dispatcher.lpfnWndProc = App::Backend::dispatcher_procedure;
    dispatcher.hInstance = instance;
    dispatcher.lpszClassName = dispatcher_class;
    if (!::RegisterClassExW(&dispatcher))
        return std::unexpected(Error{"cannot register the window class: " + sys::describe(sys::last_os_error())});
    backend->dispatcher =
        ::CreateWindowExW(0, dispatcher_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    if (!backend->dispatcher)
        return std::unexpected(Error{"cannot create the dispatcher: " + sys::describe(sys::last_os_error())});
    ::SetWindowLongPtrW(backend->dispatcher, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(backend.get()));
    return App(std::move(backend));
}

void App::run(RunHandler handler) && {
    Backend& self = *backend_;
    self.handler = std::move(handler);
    // The start-up hook runs from inside the loop, once it is running.
    ::PostMessageW(self.dispatcher, ready_message, 0, 0);

    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    self.loop_ended = true;
    self.emit({RunEventKind::exit, {}, self.exit_code});
    self.close_all_windows();
    std::fflush(nullptr);
    // Detached threads may still run; ending here skips destructors they could race with.
    std::_Exit(self.exit_code);
}

}  // namespace shell
