#pragma once
// The WebView2 web view of one window: the engine, its environment and one controller per
// window, built-in pages served from memory, scripts held back until the first document loaded.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../dialogs.hpp"
#include "shell/load.hpp"
#include "shell/policy.hpp"
#include "shell/waiting.hpp"
#include "shell/shell.hpp"
#include "webview2_abi.hpp"

namespace shell::win32 {

// Built-in pages live on an origin of their own, away from anything on the network.
inline constexpr std::wstring_view asset_origin = L"http://rovarov.localhost/";

// Runs the thread's messages until `done` or the bound passes; WebView2 answers through them.
bool pump_until(const bool& done, std::chrono::milliseconds bound);

// The loaded engine DLL and its environment; one for the application.
struct Engine {
    webview2::Ref<webview2::Environment> environment;
};

// environment_options.cpp: the options the environment starts with (the browser's arguments),
// one reference, the caller's.
webview2::Ref<webview2::EnvironmentOptions> make_environment_options();

// Loads the engine and creates its environment with the given user data folder; runtime type 0
// for an installed runtime, 1 for a fixed-version one.
Result<std::shared_ptr<Engine>> start_engine(const sys::Path& dll, int runtime_type,
                                             const std::wstring& user_data_folder);

struct PageDialogs;  // dialogs.cpp
// dialogs.cpp: a key for a page's dialog window, handled as a dialog box handles it (Enter, Esc,
// Tab); true when it was, and the loop must not dispatch it again.
bool dialog_message(MSG& message);

class WebViewHost {
public:
    struct Beats;  // failures.cpp
    using Assets = std::map<std::string, Asset, std::less<>>;

    // What the web view tells its window, from the engine's callbacks.
    struct Events {
        // page_load_failed, page_load_timed_out, page_committed, web_process_ended
        std::function<void(RunEventKind)> failure;
        std::function<void()> engine_ended;         // the browser process exited; this view is dead
        std::function<void(bool)> full_screen;      // the page entered (true) or left full screen
        const DialogTexts* dialog_texts = nullptr;  // the words of the page's dialogs
    };

    // `background` (0xRRGGBB) shows before the first paint and wherever the page draws nothing.
    static Result<std::unique_ptr<WebViewHost>> create(std::shared_ptr<Engine> engine, HWND parent,
                                                       const Assets& assets, std::uint32_t background, Events events);
    WebViewHost(const WebViewHost&) = delete;
    WebViewHost& operator=(const WebViewHost&) = delete;
    ~WebViewHost();

    // Loads the window's start page.
    Result<void> start(const std::wstring& url) { return load(url); }
    // The program's navigation and scripts, by the waiting rules (shell/waiting.hpp).
    Result<void> navigate(const std::wstring& url);
    void evaluate(std::string script);  // UTF-8
    // Shows the page again.
    Result<void> reload();
    // The parent window's timer of that name has fired.
    void on_timer(UINT_PTR timer);
    void beat();                                      // the heartbeat's own timer has fired (failures.cpp)
    static constexpr UINT_PTR first_frame_timer = 1;  // the start page has drawn (see loaded)
    static constexpr UINT_PTR commit_timer = 2;       // a navigation to the network has page_load_bound
    static constexpr UINT_PTR retry_timer = 3;        // an aborted navigation may still load (load::retry_bound)
    static constexpr UINT_PTR start_bound_timer = 4;  // waiting::start_page_bound
    void fit(HWND parent);
    void parent_moved();
    void focus();
    // dialogs.cpp: the page's open dialog is answered Cancel and closed; after the program's own
    // navigation the next document starts afresh.
    void close_dialogs();
    void new_document();

private:
    WebViewHost(std::shared_ptr<Engine> engine, HWND parent, const Assets& assets, Events events)
        : engine_(std::move(engine)), parent_(parent), assets_(assets), events_(std::move(events)) {}
    HRESULT serve(webview2::WebResourceRequestedEventArgs* args);
    // navigation.cpp: the document request of a page's navigation that may leave for the
    // system's handler, answered here so that it never reaches its server.
    HRESULT answer_leaving(webview2::WebResourceRequestedEventArgs* args, webview2::WebResourceRequest* request,
                           std::wstring_view uri);
    // The window policy (navigation.cpp, permissions.cpp, downloads.cpp).
    Result<void> add_navigation_policy();
    Result<void> add_permission_policy();
    void add_download_policy();        // skipped on a runtime without ICoreWebView2_4
    Result<void> add_dialog_policy();  // logins: skipped on a runtime without ICoreWebView2_10
    // The program's navigation has ended: the waiting rules hear of it.
    void loaded(bool committed);
    Result<void> apply(waiting::Steps steps);
    // failures.cpp
    void completed(webview2::NavigationCompletedEventArgs* args);
    void judged(load::Verdict verdict);
    // NavigationStarting for an address the program asked for: the judgement learns its id.
    bool program_started(const std::wstring& address, webview2::NavigationStartingEventArgs* args);
    // The program navigates: the judgement and the bounds start again.
    void program_navigates(std::wstring address);
    void process_failed(webview2::ProcessFailedEventArgs* args);
    void web_process_failed();  // the page's render process ended or hangs: reported once
    // The heartbeat that finds a hung page without input (shell/heartbeat.hpp).
    Result<void> add_heartbeat();
    bool dialog_open() const;  // dialogs.cpp: the page's script waits for a dialog's answer
    // background.cpp
    void paint_background(std::uint32_t rgb);
    Result<void> load(const std::wstring& url);

    std::shared_ptr<Engine> engine_;
    HWND parent_;
    const Assets& assets_;
    webview2::Ref<webview2::Controller> controller_;
    webview2::Ref<webview2::WebView> view_;
    Events events_;
    webview2::EventRegistrationToken resource_token_{}, completed_token_{}, failed_token_{}, full_screen_token_{};
    bool resource_handler_added_ = false, completed_handler_added_ = false, failed_handler_added_ = false,
         full_screen_handler_added_ = false;
    waiting::State waiting_;
    policy::WindowState policy_;
    // The addresses the program asked for whose NavigationStarting has not come yet (it may come
    // inside Navigate or after it returned), and the judgement of the program's navigation.
    std::vector<std::wstring> program_loads_;
    // A page's navigations the policy may hand out once their method is known (navigation.cpp).
    struct Leaving {
        std::string url;
        bool user_gesture = false;
        std::uint64_t gesture = 0;
    };
    std::vector<Leaving> leaving_;
    load::State load_;
    std::wstring load_address_;                         // the address of the program's navigation under way
    std::vector<std::function<void()>> registrations_;  // each removes a handler added
    std::shared_ptr<PageDialogs> dialogs_;              // dialogs.cpp; outlives the handlers pointing at it
    std::shared_ptr<Beats> beats_;                      // failures.cpp; outlives the handlers pointing at it
};

// settings.cpp: the engine's browser features (dev tools, its context menu, status bar, zoom,
// browser keys) off outside Debug builds; a feature the runtime lacks is skipped.
Result<void> apply_window_settings(webview2::Settings* settings);

}  // namespace shell::win32
