#pragma once
// What the files of the GTK 3 + WebKitGTK backend share: the application record, its windows and
// owners for GLib's resources.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "shell/policy.hpp"
#include "shell/shell.hpp"
#include "shell/waiting.hpp"
#include "../core.hpp"
#include "system/handle.hpp"

namespace shell::gtk {

template <class T>
using GObjectPtr = sys::Unique<T*, g_object_unref>;
using ErrorPtr = sys::Unique<GError*, g_error_free>;
using BytesPtr = sys::Unique<GBytes*, g_bytes_unref>;
using TextPtr = sys::Unique<gchar*, g_free>;

struct WindowRecord {
    GtkWidget* window = nullptr;  // owned by GTK; destroyed with the window
    WebKitWebView* view = nullptr;
    waiting::State waiting;
    guint start_bound_timer = 0;  // waiting::start_page_bound
    policy::WindowState policy;
    std::optional<std::string> program_load;  // the address the program itself is loading
};

// navigation.cpp: top-level navigations, new windows and history by the window policy.
void connect_navigation_policy(App::Backend& backend, WebKitWebView* view);
// permissions.cpp: every permission request denied without a prompt.
void connect_permission_policy(WebKitWebView* view);
// downloads.cpp: every download cancelled before it makes a file.
void connect_download_policy(WebKitWebContext* context);
// context_menu.cpp: the page's context menu, browser keys, zoom and printing.
void connect_menu_and_key_policy(WebKitWebView* view);
// dialogs.cpp: the page's dialogs as the application's own, no leave-page guard, no login
// dialog, choosers that never hold the window; and the user's gestures, counted.
void connect_dialog_policy(const AppConfig& config, GtkWidget* window, WebKitWebView* view);
void close_dialogs(WebKitWebView* view);  // the page is answered Cancel
bool dialog_open(WebKitWebView* view);    // the page's script waits for a dialog's answer
std::uint64_t gesture_of(WebKitWebView* view);
// first_frame.cpp: the web process extension that reports a built-in page's first frame.
void load_web_process_extension(WebKitWebContext* context);
void connect_first_frame_report(App::Backend& backend, WebKitWebView* view);
// rendering.cpp: a GPU render node the web process could draw with and export its frames from;
// without one, the view draws without accelerated compositing, but for its time in full screen.
bool has_render_node();
void choose_rendering(WebKitSettings* settings);
void connect_fullscreen_rendering(WebKitWebView* view);
// media.cpp: a view whose media start with sound; the web processes' memory bound (the web
// context's construct property, freed by the caller); the screen saver held off while the page
// plays sound or is in full screen.
WebKitWebView* new_web_view(WebKitWebContext* context);
unsigned web_process_memory_limit_mib(unsigned long long physical_bytes);
WebKitMemoryPressureSettings* web_process_memory_settings();
void keep_screen_on_while_playing(WebKitWebView* view, std::string_view application);
// sandbox.cpp: the web process in WebKit's sandbox where the system can run it.
void enable_sandbox_where_possible(WebKitWebContext* context);

// Built-in pages (assets.cpp): served from memory on an origin of their own.
inline constexpr std::string_view asset_origin = "rovarov://localhost/";
void register_asset_scheme(WebKitWebContext* context, const AppConfig& config);
// A built-in page's key, or an absolute address, as the address the view loads.
std::string start_address(std::string_view page);

}  // namespace shell::gtk

namespace shell {

struct App::Backend final : Core {
    GMainLoop* loop = nullptr;
    WebKitWebContext* web_context = nullptr;
    std::map<std::string, gtk::WindowRecord, std::less<>> windows;  // main thread only

    Result<sys::Path> resource_dir() override;
    Result<sys::Path> local_data_dir() override;
    Result<Window> create_window(const WindowSpec& settings) override;                              // window.cpp
    Result<void> navigate(std::string_view label, std::string_view url) override;                   // window.cpp
    Result<void> evaluate_script(std::string_view label, std::string script) override;              // dispatch.cpp
    Result<void> reload(std::string_view label) override;                                           // window.cpp
    Result<void> post(std::function<void()> task) override;                                         // dispatch.cpp
    Result<void> post_after(std::chrono::milliseconds delay, std::function<void()> task) override;  // dispatch.cpp

    void run_script(gtk::WindowRecord& record, std::string script);  // window.cpp
    void on_load_changed(WebKitWebView* view, WebKitLoadEvent event);
    void on_window_destroyed(GtkWidget* window);
    // The start page has drawn its first frame (reported by first_frame.cpp).
    void start_page_painted(WebKitWebView* view);
    // Carries out what the waiting rules decided (window.cpp).
    void apply(gtk::WindowRecord& record, waiting::Steps steps);
    // Loads an address the program chose (the window policy lets it through).
    void load(gtk::WindowRecord& record, const std::string& address);
    gtk::WindowRecord* record_of(WebKitWebView* view);
    void close_all_windows() override;
    void quit_loop() override { g_main_loop_quit(loop); }
};

}  // namespace shell
