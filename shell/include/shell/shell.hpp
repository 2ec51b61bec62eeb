#pragma once
// The desktop web-view shell: application, event loop, windows with a web view, built-in pages.
// Portable interface; the backends (GTK 3 + WebKitGTK, Win32 + WebView2) live behind it.
#include <any>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "shell/config.hpp"
#include "system/path.hpp"

namespace shell {

// What went wrong, for people: the whole text, with the system's own message where the system
// refused (e.g. "cannot create the window: … (os error 5)").
struct Error {
    std::string description;
};
template <class T>
using Result = std::expected<T, Error>;

class Context;

// A copyable handle on a window; it stays valid after the window is gone (calls then fail).
class Window {
public:
    Window(Context& context, std::string label) : context_(&context), label_(std::move(label)) {}
    [[nodiscard]] const std::string& label() const { return label_; }

    // Main thread only. The address is absolute (http, https) or names a built-in page as the
    // window's start page does ("index.html").
    Result<void> navigate(std::string_view url) const;
    // Main thread only. Shows again the page the window showed, in a new web content process
    // when the old one has ended.
    Result<void> reload() const;
    // Any thread. Runs asynchronously in the document shown then; a script that arrives while a
    // document is loading, or after a navigation was asked for that has not yet brought its
    // document, runs once that document has loaded. Fails only when the window is gone.
    Result<void> evaluate_script(std::string script) const;

private:
    Context* context_;
    std::string label_;
};

enum class RunEventKind {
    ready,
    window_close_requested,
    window_destroyed,
    exit_requested,
    exit,
    // The engine failed the window's page; its own error page is never shown.
    page_load_failed,     // the main document of a navigation failed (network, HTTP or TLS error)
    page_load_timed_out,  // a navigation to the network has not committed within page_load_bound
    page_committed,       // the document of a navigation to the network arrived (committed)
    web_process_ended,    // the page's content process crashed, was killed or hung and was ended
    // The engine's browser process ended (WebView2) and took the window's web view with it:
    view_replaced,  // a new web view was made; it shows the window's start page
    view_lost,      // no new one could be made; the window stays, without a page
};

inline constexpr std::chrono::seconds page_load_bound{30};

struct RunEvent {
    RunEventKind kind;
    std::string window_label;  // for window events
    int exit_code = 0;         // for exit
};

// The shell's handle on the running application. Backends and the tests' recording shell
// implement it.
class Context {
public:
    virtual ~Context() = default;

    virtual Result<sys::Path> resource_dir() = 0;
    // The per-user local-data folder named after the identifier; it need not exist yet.
    virtual Result<sys::Path> local_data_dir() = 0;
    virtual Result<Window> create_window(const WindowSpec& settings) = 0;
    virtual Result<void> navigate(std::string_view label, std::string_view url) = 0;
    virtual Result<void> evaluate_script(std::string_view label, std::string script) = 0;
    virtual Result<void> reload(std::string_view label) = 0;

    // Any thread. Runs the task on the UI thread: at once when called there, otherwise queued
    // behind what is pending, in the order posted, at the priority of ordinary events (never
    // starved by a page's animation). Fails once the event loop has ended; the task is then
    // dropped.
    virtual Result<void> post(std::function<void()> task) = 0;
    // Main thread only. Runs the task on the UI thread once the delay has passed; dropped when
    // the event loop ends first.
    virtual Result<void> post_after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
    // Main thread only. Ends the event loop with this exit code: the exit requested and exit
    // events follow, as after the last window closed.
    virtual void exit(int exit_code) = 0;

    // Application-managed state, one value per type: the first registration constructs it,
    // later ones return the value already there.
    template <class T, class... Args>
    T& manage(Args&&... args) {
        std::lock_guard lock(state_mutex_);
        auto [it, inserted] = state_.try_emplace(typeid(T));
        if (inserted) it->second = std::make_shared<T>(std::forward<Args>(args)...);
        return *static_cast<T*>(it->second.get());
    }
    template <class T>
    T* state() {
        return shared_state<T>().get();
    }
    // The same value as a shared handle, for a thread that may outlive whoever owns the context.
    template <class T>
    std::shared_ptr<T> shared_state() {
        std::lock_guard lock(state_mutex_);
        auto it = state_.find(typeid(T));
        return it == state_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
    }

private:
    std::mutex state_mutex_;
    std::map<std::type_index, std::shared_ptr<void>> state_;
};

using SetupHook = std::function<Result<void>(Context&)>;
using RunHandler = std::function<void(Context&, const RunEvent&)>;

struct Builder {
    SetupHook setup;
};

// A built application, ready to run on this (the main) thread.
class App {
public:
    struct Backend;
    explicit App(std::unique_ptr<Backend> backend);
    App(App&&) noexcept;
    ~App();

    // Runs the event loop; the start-up hook runs once when it is ready. Ends the process with
    // the loop's exit code after the exit event has been handled; never returns.
    [[noreturn]] void run(RunHandler handler) &&;

private:
    std::unique_ptr<Backend> backend_;
};

Result<App> build(Builder builder, AppConfig config);

// The executable's own icon group `resource_id` as RGBA pixels at the system's large-icon size
// (Windows); none where executables carry no icon resources.
std::optional<RgbaImage> executable_icon(int resource_id);

}  // namespace shell
