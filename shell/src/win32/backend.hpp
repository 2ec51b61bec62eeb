#pragma once
// What the files of the Win32 + WebView2 backend share: the application record, its windows,
// the jobs other threads post, and owners for Win32's resources.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "handles.hpp"
#include "icon.hpp"
#include "shell/shell.hpp"
#include "../core.hpp"
#include "webview.hpp"

namespace shell::win32 {

constexpr wchar_t window_class[] = L"RovarovShellWindow";

struct WindowRecord {
    App::Backend* backend = nullptr;
    std::string label;
    HWND window = nullptr;  // destroyed by the window procedure's WM_DESTROY path
    LogicalSize min_inner_size;
    std::string start_page;
    std::uint32_t background = 0xFFFFFF;
    std::unique_ptr<WebViewHost> view;
    bool view_lost = false;  // the engine ended and no new view could be made
    // Page full screen (fullscreen.cpp): the frame and placement to return to.
    bool full_screen = false;
    LONG_PTR windowed_style = 0;
    WINDOWPLACEMENT windowed_placement{};
};

void set_full_screen(WindowRecord& record, bool on);

// Work another thread hands to the UI thread.
using Job = std::function<void()>;

// dpi.cpp: per-monitor DPI where the system has it, 96 DPI elsewhere.
void enable_per_monitor_dpi();
// The whole window's size for a client area of `inner` logical pixels at the window's DPI.
SIZE outer_size(HWND window, LogicalSize inner);

// dispatch.cpp: the message-only window that carries jobs to the UI thread.
Result<HWND> create_dispatcher(App::Backend& backend);
// Starts the application from inside the running loop.
void post_start(HWND dispatcher);

}  // namespace shell::win32

namespace shell {

struct App::Backend final : Core {
    HWND dispatcher = nullptr;
    DWORD ui_thread = 0;
    win32::IconPtr default_icon;
    std::shared_ptr<win32::Engine> engine;
    std::map<std::string, std::unique_ptr<win32::WindowRecord>, std::less<>> windows;  // UI thread only
    bool starting = true;                   // the start-up hook has not returned yet
    std::vector<HWND> deferred_closes;      // close requests that arrived meanwhile
    std::map<UINT_PTR, win32::Job> timers;  // post_after's tasks by their timer on the dispatcher
    UINT_PTR last_timer = 0;

    Result<sys::Path> resource_dir() override;
    Result<sys::Path> local_data_dir() override;
    Result<Window> create_window(const WindowSpec& settings) override;                              // window.cpp
    Result<void> navigate(std::string_view label, std::string_view url) override;                   // window.cpp
    Result<void> evaluate_script(std::string_view label, std::string script) override;              // dispatch.cpp
    Result<void> reload(std::string_view label) override;                                           // window.cpp
    Result<void> post(std::function<void()> task) override;                                         // dispatch.cpp
    Result<void> post_after(std::chrono::milliseconds delay, std::function<void()> task) override;  // dispatch.cpp
    // The dispatcher's timer of that id fired.
    void run_timer(UINT_PTR id);
    // Always through the message loop, also from the UI thread (from inside an engine callback).
    Result<void> queue(std::function<void()> task);         // dispatch.cpp
    Result<void> attach_view(win32::WindowRecord& record);  // window.cpp
    void replace_view(const std::string& label);            // window.cpp
    void post_deferred_closes();                            // window.cpp: once no view is being made

    Result<std::shared_ptr<win32::Engine>> start_engine();
    void start();
    void on_close(win32::WindowRecord& record);
    void on_window_destroyed(win32::WindowRecord& record);
    void close_all_windows() override;
    void quit_loop() override { ::PostQuitMessage(0); }

    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l);
};

}  // namespace shell
