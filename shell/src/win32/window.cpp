// The application's windows: one top-level window holding one WebView2 controller, and their life.
#include <algorithm>
#include <cstdio>
#include <utility>

#include "../address.hpp"
#include "../warnings.hpp"
#include "backend.hpp"
#include "system/error.hpp"
#include "text.hpp"

namespace shell {
namespace {

using win32::narrow;
using win32::widen;
using win32::WindowRecord;

std::wstring start_address(std::string_view page) { return widen(window_address(page, narrow(win32::asset_origin))); }

}  // namespace

Result<Window> App::Backend::create_window(const WindowSpec& settings) {
    if (windows.contains(settings.label))
        return std::unexpected(Error{"a window labelled " + settings.label + " exists"});
    // Before any window exists: without a runtime there is no window to show.
    auto started = start_engine();
    if (!started) return std::unexpected(started.error());

    auto record = std::make_unique<WindowRecord>();
    record->backend = this;
    record->label = settings.label;
    record->min_inner_size = settings.min_inner_size;
    record->start_page = settings.start_page;
    record->background = settings.background;
    DWORD style = WS_OVERLAPPEDWINDOW;
    if (!settings.resizable) style &= ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);

    // Created hidden on the primary display, so its DPI is the one the size is computed for.
    HMONITOR primary = ::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoW(primary, &monitor);
    const RECT work = monitor.rcWork;
    HWND window = ::CreateWindowExW(0, win32::window_class, widen(settings.title).c_str(), style, work.left, work.top,
                                    100, 100, nullptr, nullptr, ::GetModuleHandleW(nullptr), record.get());
    if (!window) return std::unexpected(Error{"cannot create the window: " + sys::describe(sys::last_os_error())});

    const SIZE size = win32::outer_size(window, settings.inner_size);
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
    if (auto attached = attach_view(kept); !attached) return abandon(attached.error());
    live.add(settings.label);
    post_deferred_closes();
    return Window(*this, settings.label);
}

Result<void> App::Backend::attach_view(WindowRecord& record) {
    auto started = start_engine();
    if (!started) return std::unexpected(started.error());
    win32::WebViewHost::Events events{
        .failure =
            [this, label = record.label](RunEventKind kind) {
                emit({kind, label});
            },
        // The dead view is replaced from the loop, not from inside its own callback.
        .engine_ended =
            [this, label = record.label] {
                [[maybe_unused]] auto queued = queue([this, label] { replace_view(label); });
            },
        .full_screen = [&record](bool on) { win32::set_full_screen(record, on); },
        .dialog_texts = &config.dialog_texts,
    };
    auto view = win32::WebViewHost::create(engine, record.window, config.assets, record.background, std::move(events));
    if (!view) return std::unexpected(view.error());
    record.view = std::move(*view);
    if (auto loading = record.view->start(start_address(record.start_page)); !loading)
        return std::unexpected(loading.error());
    record.view->focus();
    return {};
}

void App::Backend::replace_view(const std::string& label) {
    auto it = windows.find(label);
    if (it == windows.end() || !it->second->view) return;
    auto& record = *it->second;
    // The browser process took the environment with it: a new one, then a new view on the
    // window's start page; the program decides what it shows next.
    record.view.reset();
    engine.reset();
    if (auto attached = attach_view(record); !attached) {
        warn("the web view could not be made anew: " + attached.error().description);
        record.view.reset();
        record.view_lost = true;
        post_deferred_closes();
        emit({RunEventKind::view_lost, label});
        return;
    }
    post_deferred_closes();
    emit({RunEventKind::view_replaced, label});
}

void App::Backend::post_deferred_closes() {
    if (starting) return;
    for (HWND waiting : std::exchange(deferred_closes, {})) ::PostMessageW(waiting, WM_CLOSE, 0, 0);
}

Result<void> App::Backend::navigate(std::string_view label, std::string_view url) {
    // Main thread only, as the interface says (and the GTK backend does).
    if (::GetCurrentThreadId() != ui_thread) return std::unexpected(Error{"navigate: called off the main thread"});
    auto address = program_address(url, narrow(win32::asset_origin));
    if (!address) return std::unexpected(address.error());
    auto it = windows.find(label);
    if (it == windows.end() || !it->second->view) return std::unexpected(no_window(label));
    it->second->view->new_document();
    return it->second->view->navigate(widen(*address));
}

Result<void> App::Backend::reload(std::string_view label) {
    auto it = windows.find(label);
    if (it == windows.end() || !it->second->view) return std::unexpected(no_window(label));
    it->second->view->new_document();
    return it->second->view->reload();
}

void App::Backend::on_close(WindowRecord& record) {
    // During the start-up hook, and while a window's web view is still being created (the
    // loop runs then), closing waits.
    if (starting || (!record.view && !record.view_lost)) {
        deferred_closes.push_back(record.window);
        return;
    }
    emit({RunEventKind::window_close_requested, record.label});
    ::DestroyWindow(record.window);
}

void App::Backend::on_window_destroyed(WindowRecord& record) {
    const std::string label = record.label;
    auto it = windows.find(label);
    if (it == windows.end()) {
        live.remove(label);
        return;
    }
    auto owned = std::move(it->second);  // the web view goes with the window
    windows.erase(it);
    owned.reset();
    window_gone(label, windows.empty());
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
            const SIZE minimum = win32::outer_size(window, record->min_inner_size);
            reinterpret_cast<MINMAXINFO*>(l)->ptMinTrackSize = {minimum.cx, minimum.cy};
            return 0;
        }
        case WM_DPICHANGED: {
            const auto* suggested = reinterpret_cast<const RECT*>(l);
            ::SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                           suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_ERASEBKGND: {
            // The window's own background, as its configuration gives it, until the web view covers it.
            RECT client{};
            ::GetClientRect(window, &client);
            const std::uint32_t rgb = record->background;
            HBRUSH brush = ::CreateSolidBrush(RGB(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF));
            ::FillRect(reinterpret_cast<HDC>(w), &client, brush);
            ::DeleteObject(brush);
            return 1;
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
        case WM_CLOSE: record->backend->on_close(*record); return 0;
        case WM_DESTROY:
            ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            record->backend->on_window_destroyed(*record);
            return 0;
        default: break;
    }
    return ::DefWindowProcW(window, message, w, l);
}

}  // namespace shell
