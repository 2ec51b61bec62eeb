#pragma once
// The WebView2 web view of one window: the engine, its environment and one controller per
// window, built-in pages served from memory, scripts held back until the first document loaded.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/policy.hpp"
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

// Loads the engine and creates its environment with the given user data folder.
Result<std::shared_ptr<Engine>> start_engine(const std::filesystem::path& dll, const std::wstring& user_data_folder);

class WebViewHost {
public:
    using Assets = std::map<std::string, Asset, std::less<>>;

    static Result<std::unique_ptr<WebViewHost>> create(std::shared_ptr<Engine> engine, HWND parent,
                                                       const Assets& assets);
    WebViewHost(const WebViewHost&) = delete;
    WebViewHost& operator=(const WebViewHost&) = delete;
    ~WebViewHost();

    // Loads the window's start page.
    Result<void> start(const std::wstring& url) { return go(url); }
    // Before the start page has loaded, the navigation waits for it (see leave_start_page).
    Result<void> navigate(const std::wstring& url);
    void evaluate(const std::wstring& script);
    // The parent window's timer of that name has fired.
    void on_timer(UINT_PTR timer);
    static constexpr UINT_PTR leave_start_page_timer = 1;
    void fit(HWND parent);
    void parent_moved();
    void focus();

private:
    WebViewHost(std::shared_ptr<Engine> engine, HWND parent, const Assets& assets)
        : engine_(std::move(engine)), parent_(parent), assets_(assets) {}
    HRESULT serve(webview2::WebResourceRequestedEventArgs* args);
    // The window policy (navigation.cpp, permissions.cpp, downloads.cpp).
    Result<void> add_navigation_policy();
    Result<void> add_permission_policy();
    void add_download_policy();  // skipped on a runtime without ICoreWebView2_4
    void loaded();
    Result<void> go(const std::wstring& url);

    std::shared_ptr<Engine> engine_;
    HWND parent_;
    const Assets& assets_;
    webview2::Ref<webview2::Controller> controller_;
    webview2::Ref<webview2::WebView> view_;
    webview2::EventRegistrationToken resource_token_{}, completed_token_{};
    bool resource_handler_added_ = false, completed_handler_added_ = false;
    bool first_document_loaded_ = false;
    std::vector<std::wstring> pending_scripts_;
    std::optional<std::wstring> pending_navigation_;
    policy::WindowState policy_;
    std::optional<std::wstring> program_load_;  // the address the program itself is loading
    std::vector<std::function<void()>> registrations_;  // each removes a handler added
};

// settings.cpp: the engine's browser features (dev tools, its context menu, status bar, zoom,
// browser keys) off outside Debug builds; a feature the runtime lacks is skipped.
Result<void> apply_window_settings(webview2::Settings* settings);

}  // namespace shell::win32
