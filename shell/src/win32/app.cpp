// The Win32 + WebView2 backend of the shell: building the application, the engine and the loop.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "../warnings.hpp"
#include "backend.hpp"
#include "runtime.hpp"
#include "system/error.hpp"
#include "system/paths.hpp"
#include "text.hpp"

namespace shell {
namespace {

using win32::widen;

// Where the engine's data goes for one run when its own folder cannot hold it.
std::optional<std::wstring> temporary_user_data(const std::string& identifier) {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH) return std::nullopt;
    return (sys::Path(std::wstring(folder, length)) / identifier / "EBWebView").native();
}

}  // namespace

Result<sys::Path> App::Backend::resource_dir() {
    auto dir = sys::executable_dir();
    if (!dir) return std::unexpected(Error{"cannot locate the executable: " + sys::describe(dir.error())});
    return *dir;
}

Result<sys::Path> App::Backend::local_data_dir() {
    win32::TaskTextPtr folder;
    const HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, folder.out());
    if (FAILED(hr) || !folder) return std::unexpected(Error{"no local application data folder"});
    return sys::Path(std::wstring(folder.get())) / config.identifier;
}

Result<std::shared_ptr<win32::Engine>> App::Backend::start_engine() {
    if (engine) return engine;
    const auto dll = win32::find_webview_engine();
    if (!dll) {
        // The user sees this, as the program itself shows nothing when start-up fails.
        const std::string& notice = config.missing_runtime_text;
        std::fprintf(stderr, "%s\n", notice.c_str());
        std::fflush(stderr);
        ::MessageBoxW(nullptr, widen(notice).c_str(), widen(config.product_name).c_str(),
                      MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
        return std::unexpected(Error{notice});
    }
    // Beside the executable, where WebView2 puts its data by default, is not writable under
    // Program Files.
    std::wstring user_data;
    if (auto chosen = win32::user_data_folder_override()) {
        user_data = *chosen;
    } else {
        auto folder = local_data_dir();
        if (!folder) return std::unexpected(folder.error());
        user_data = (*folder / "EBWebView").native();
    }
    auto started = win32::start_engine(win32::engine_dll(dll->folder), dll->runtime_type, user_data);
    if (!started) {
        // A folder the engine cannot make or write (a file in its place, a read-only profile)
        // fails the environment (E_ACCESSDENIED, as under Program Files): rather than no window
        // at all, the engine's data goes to a folder under the temporary one for this run.
        const auto fallback = temporary_user_data(config.identifier);
        if (!fallback || *fallback == user_data) return std::unexpected(started.error());
        auto again = win32::start_engine(win32::engine_dll(dll->folder), dll->runtime_type, *fallback);
        if (!again) return std::unexpected(started.error());
        warn("the web engine keeps its data in " + win32::narrow(*fallback) +
             " for this run: " + started.error().description);
        started = std::move(again);
    }
    engine = std::move(*started);
    return engine;
}

void App::Backend::start() {
    start_up();
    starting = false;
    // Closing waited for the hook; now it goes ahead.
    post_deferred_closes();
}

App::App(std::unique_ptr<Backend> backend) : backend_(std::move(backend)) {}
App::App(App&&) noexcept = default;
App::~App() = default;

Result<App> build(Builder builder, AppConfig config) {
    set_warning_source(config.product_name);
    // WebView2 lives in a single-threaded apartment on the UI thread.
    if (const HRESULT hr = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); FAILED(hr))
        return std::unexpected(Error{"cannot initialise COM: " + win32::hresult_text(hr)});
    win32::enable_per_monitor_dpi();
    // Before any window exists, so that the taskbar groups the windows with the Start-menu
    // shortcut, which carries the same id; a failure only costs that grouping.
    if (!config.app_user_model_id.empty())
        if (const HRESULT hr = ::SetCurrentProcessExplicitAppUserModelID(widen(config.app_user_model_id).c_str());
            FAILED(hr))
            warn("cannot set the AppUserModelID: " + win32::hresult_text(hr));

    auto backend = std::make_unique<App::Backend>();
    backend->ui_thread = ::GetCurrentThreadId();
    backend->setup = std::move(builder.setup);
    backend->config = std::move(config);
    if (const auto& icon = backend->config.default_window_icon) backend->default_icon = win32::icon_from(*icon);

    WNDCLASSEXW main_class{};
    main_class.cbSize = sizeof main_class;
    main_class.style = CS_HREDRAW | CS_VREDRAW;
    main_class.lpfnWndProc = App::Backend::window_procedure;
    main_class.hInstance = ::GetModuleHandleW(nullptr);
    main_class.hIcon = backend->default_icon.get();
    main_class.hIconSm = backend->default_icon.get();
    main_class.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW;
    main_class.hbrBackground = nullptr;  // each window paints its own configured background (WM_ERASEBKGND)
    main_class.lpszClassName = win32::window_class;
    if (!::RegisterClassExW(&main_class))
        return std::unexpected(Error{"cannot register the window class: " + sys::describe(sys::last_os_error())});

    auto dispatcher = win32::create_dispatcher(*backend);
    if (!dispatcher) return std::unexpected(dispatcher.error());
    backend->dispatcher = *dispatcher;
    return App(std::move(backend));
}

void App::run(RunHandler handler) && {
    Backend& self = *backend_;
    self.handler = std::move(handler);
    // The start-up hook runs from inside the loop, once it is running.
    win32::post_start(self.dispatcher);

    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (win32::dialog_message(message)) continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    self.end_of_loop();
}

}  // namespace shell
