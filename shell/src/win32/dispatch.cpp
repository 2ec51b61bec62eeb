// The UI thread's mailbox: a message-only window that carries jobs from other threads, and the
// start of the application, into the running loop.
#include <memory>

#include "backend.hpp"
#include "system/error.hpp"
#include "text.hpp"

namespace shell::win32 {
namespace {

constexpr wchar_t dispatcher_class[] = L"RovarovShellDispatcher";
constexpr UINT run_job_message = WM_APP + 1;
constexpr UINT ready_message = WM_APP + 2;

LRESULT CALLBACK dispatcher_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    auto* backend = reinterpret_cast<App::Backend*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == run_job_message) {
        std::unique_ptr<Job> job(reinterpret_cast<Job*>(l));
        if (backend) (*job)();
        return 0;
    }
    if (message == WM_TIMER && backend) {
        backend->run_timer(static_cast<UINT_PTR>(w));
        return 0;
    }
    if (message == ready_message && backend) {
        backend->start();
        return 0;
    }
    return ::DefWindowProcW(window, message, w, l);
}

}  // namespace

Result<HWND> create_dispatcher(App::Backend& backend) {
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW dispatcher{};
    dispatcher.cbSize = sizeof dispatcher;
    dispatcher.lpfnWndProc = dispatcher_procedure;
    dispatcher.hInstance = instance;
    dispatcher.lpszClassName = dispatcher_class;
    if (!::RegisterClassExW(&dispatcher))
        return std::unexpected(Error{"cannot register the window class: " + sys::describe(sys::last_os_error())});
    HWND window = ::CreateWindowExW(0, dispatcher_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    if (!window) return std::unexpected(Error{"cannot create the dispatcher: " + sys::describe(sys::last_os_error())});
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&backend));
    return window;
}

void post_start(HWND dispatcher) { ::PostMessageW(dispatcher, ready_message, 0, 0); }

}  // namespace shell::win32

namespace shell {

Result<void> App::Backend::evaluate_script(std::string_view label, std::string script) {
    if (auto exists = live.check(label); !exists) return exists;
    return post([this, label = std::string(label), script = std::move(script)] {
        if (auto it = windows.find(label); it != windows.end() && it->second->view)
            it->second->view->evaluate(std::move(script));
    });
}

Result<void> App::Backend::post(std::function<void()> task) {
    if (loop_ended) return std::unexpected(Error{"the event loop has ended"});
    if (::GetCurrentThreadId() == ui_thread) {
        task();
        return {};
    }
    return queue(std::move(task));
}

Result<void> App::Backend::post_after(std::chrono::milliseconds delay, std::function<void()> task) {
    if (loop_ended) return std::unexpected(Error{"the event loop has ended"});
    const UINT_PTR id = ++last_timer;
    if (!::SetTimer(dispatcher, id, static_cast<UINT>(delay.count()), nullptr))
        return std::unexpected(Error{"cannot set a timer: " + sys::describe(sys::last_os_error())});
    timers.emplace(id, std::move(task));
    return {};
}

void App::Backend::run_timer(UINT_PTR id) {
    ::KillTimer(dispatcher, id);
    auto it = timers.find(id);
    if (it == timers.end()) return;
    auto task = std::move(it->second);
    timers.erase(it);
    task();
}

Result<void> App::Backend::queue(std::function<void()> task) {
    // WebView2 is called on the UI thread only; the dispatcher window carries the job there,
    // also through modal loops (moving or sizing the window) that drop thread messages.
    auto posted = std::make_unique<win32::Job>(std::move(task));
    if (!::PostMessageW(dispatcher, win32::run_job_message, 0, reinterpret_cast<LPARAM>(posted.get())))
        return std::unexpected(Error{"cannot reach the UI thread: " + sys::describe(sys::last_os_error())});
    posted.release();
    return {};
}

}  // namespace shell
