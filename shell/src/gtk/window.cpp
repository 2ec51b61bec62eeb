// The application's windows: one GTK window holding one web view, and their life.
#include <memory>
#include <utility>

#include "backend.hpp"
#include "background.hpp"
#include "failures.hpp"

namespace shell {

using gtk::GObjectPtr;
using gtk::WindowRecord;

Result<Window> App::Backend::create_window(const WindowSpec& settings) {
    if (windows.contains(settings.label)) return std::unexpected(Error{"a window labelled " + settings.label + " exists"});

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, nullptr));
    WebKitSettings* engine = webkit_web_view_get_settings(view);
    webkit_settings_set_javascript_can_open_windows_automatically(engine, FALSE);
    webkit_settings_set_enable_developer_extras(engine, policy::developer_build);
    // A document restored from the page cache can come back without asking the policy.
    webkit_settings_set_enable_page_cache(engine, FALSE);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), settings.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), settings.inner_size.width, settings.inner_size.height);
    gtk_window_set_resizable(GTK_WINDOW(window), settings.resizable);
    // The limit is the page's, so it is the web view's size request: GTK adds its own title bar
    // and shadows to it (Wayland) or passes it on as the window's hint (X11). Geometry hints would
    // be read as the whole window's size, and Wayland's would lose the shadows' width.
    gtk_widget_set_size_request(GTK_WIDGET(view), settings.min_inner_size.width, settings.min_inner_size.height);
    if (settings.centered) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

    g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer data) -> gboolean {
                         auto* self = static_cast<App::Backend*>(data);
                         for (auto& [label, record] : self->windows)
                             if (record.window == w) self->emit({RunEventKind::window_close_requested, label});
                         return FALSE;
                     }),
                     this);
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer data) {
                         static_cast<App::Backend*>(data)->on_window_destroyed(w);
                     }),
                     this);
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer data) {
                         static_cast<App::Backend*>(data)->on_load_changed(v, event);
                     }),
                     this);
    gtk::paint_background(window, view, settings.background);
    gtk::watch_failures(view, [this, label = settings.label](RunEventKind kind) { emit({kind, label}); });

    auto& record = windows.emplace(settings.label, WindowRecord{window, view}).first->second;
    record.policy.built_in_origin = gtk::asset_origin;
    gtk::connect_navigation_policy(*this, view);
    gtk::connect_permission_policy(view);
    gtk::connect_menu_and_key_policy(view);
    live.add(settings.label);
    load(record, gtk::start_address(settings.start_page));
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(GTK_WIDGET(view));
    return Window(*this, settings.label);
}

Result<void> App::Backend::navigate(std::string_view label, std::string_view url) {
    auto it = windows.find(label);
    if (it == windows.end()) return std::unexpected(Error{"no window labelled " + std::string(label)});
    const std::string address = gtk::start_address(url);
    if (!g_uri_is_valid(address.c_str(), G_URI_FLAGS_NONE, nullptr))
        return std::unexpected(Error{"not an absolute URL: " + address});
    auto& record = it->second;
    policy::program_navigated(record.policy, address);
    gtk::navigation_asked(record.view, address);
    // A navigation still waiting for the start page's first frame must not follow this one.
    if (record.superseded) *record.superseded = true;
    // Leaving the start page before it has painted would show an empty window while the new page
    // loads; the engine keeps showing the start page until the next one commits.
    if (!record.start_page_loaded) {
        record.pending_navigation = address;
        return {};
    }
    record.awaiting = WindowRecord::Awaiting::start;
    load(record, address);
    return {};
}

Result<void> App::Backend::reload(std::string_view label) {
    auto it = windows.find(label);
    if (it == windows.end()) return std::unexpected(Error{"no window labelled " + std::string(label)});
    // After the web process ended this starts a new one for the same page. The reload is the
    // program's own, so the policy lets it through on the built-in pages too.
    auto& record = it->second;
    record.awaiting = WindowRecord::Awaiting::start;
    if (const char* uri = webkit_web_view_get_uri(record.view)) record.program_load = uri;
    webkit_web_view_reload(record.view);
    return {};
}

void App::Backend::load(WindowRecord& record, const std::string& address) {
    record.program_load = address;
    webkit_web_view_load_uri(record.view, address.c_str());
}

WindowRecord* App::Backend::record_of(WebKitWebView* view) {
    for (auto& [label, record] : windows)
        if (record.view == view) return &record;
    return nullptr;
}

void App::Backend::run_script(WindowRecord& record, std::string script) {
    // A script for a document that is still loading waits for it rather than being dropped.
    if (record.awaiting != WindowRecord::Awaiting::nothing || webkit_web_view_is_loading(record.view)) {
        record.pending_scripts.push_back(std::move(script));
        return;
    }
    webkit_web_view_evaluate_javascript(record.view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

void App::Backend::on_load_changed(WebKitWebView* view, WebKitLoadEvent event) {
    for (auto& [label, record] : windows) {
        if (record.view != view) continue;
        if (event == WEBKIT_LOAD_STARTED && record.awaiting == WindowRecord::Awaiting::start)
            record.awaiting = WindowRecord::Awaiting::finish;
        if (event != WEBKIT_LOAD_FINISHED || record.awaiting == WindowRecord::Awaiting::start) continue;
        record.awaiting = WindowRecord::Awaiting::nothing;
        record.start_page_loaded = true;
        auto scripts = std::exchange(record.pending_scripts, {});
        for (auto& script : scripts)
            webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                                nullptr, nullptr, nullptr, nullptr);
        if (record.pending_navigation) navigate_after_first_frame(record);
    }
}

void App::Backend::navigate_after_first_frame(WindowRecord& record) {
    // A document that has loaded has not necessarily been painted; leaving it before its first
    // frame leaves the window empty. Two animation frames in the page mean one was drawn; a
    // hidden window draws none, so a short bound goes ahead without them.
    struct Job {
        App::Backend* backend;
        GObjectPtr<WebKitWebView> view;
        std::string address;
        std::shared_ptr<bool> superseded;
        bool done = false;
        void go() {
            if (std::exchange(done, true) || *superseded) return;
            if (auto* record = backend->record_of(view.get())) backend->load(*record, address);
        }
    };
    record.superseded = std::make_shared<bool>(false);
    auto job = std::make_shared<Job>(this, GObjectPtr<WebKitWebView>(WEBKIT_WEB_VIEW(g_object_ref(record.view))),
                                     *std::exchange(record.pending_navigation, std::nullopt), record.superseded);
    webkit_web_view_call_async_javascript_function(
        record.view, "return new Promise(done => requestAnimationFrame(() => requestAnimationFrame(done)))", -1,
        nullptr, nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<Job>> job(static_cast<std::shared_ptr<Job>*>(data));
            gtk::ErrorPtr error;
            GObjectPtr<JSCValue> value(
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, error.out()));
            (*job)->go();
        },
        new std::shared_ptr<Job>(job));
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 500,
        +[](gpointer data) -> gboolean {
            (*static_cast<std::shared_ptr<Job>*>(data))->go();
            return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<Job>(job), +[](gpointer data) { delete static_cast<std::shared_ptr<Job>*>(data); });
}

void App::Backend::on_window_destroyed(GtkWidget* window) {
    for (auto it = windows.begin(); it != windows.end(); ++it) {
        if (it->second.window != window) continue;
        const std::string label = it->first;
        live.remove(label);
        windows.erase(it);
        emit({RunEventKind::window_destroyed, label});
        break;
    }
    if (windows.empty() && !loop_ended) {
        emit({RunEventKind::exit_requested});
        exit_code = 0;
        g_main_loop_quit(loop);
    }
}

void App::Backend::close_all_windows() {
    std::vector<GtkWidget*> open;
    for (auto& [label, record] : windows) open.push_back(record.window);
    for (auto* window : open) gtk_widget_destroy(window);
}

}  // namespace shell
