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
    if (windows.contains(settings.label))
        return std::unexpected(Error{"a window labelled " + settings.label + " exists"});

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, nullptr));
    WebKitSettings* engine = webkit_web_view_get_settings(view);
    webkit_settings_set_javascript_can_open_windows_automatically(engine, FALSE);
    webkit_settings_set_enable_developer_extras(engine, policy::developer_build);
    // A document restored from the page cache can come back without asking the policy.
    webkit_settings_set_enable_page_cache(engine, FALSE);
    gtk::choose_rendering(engine);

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
    gtk::connect_first_frame_report(*this, view);
    gtk::paint_background(window, view, settings.background);
    gtk::watch_failures(view, [this, label = settings.label](RunEventKind kind) { emit({kind, label}); });

    auto& record = windows.emplace(settings.label, WindowRecord{window, view}).first->second;
    record.policy.built_in_origin = gtk::asset_origin;
    gtk::connect_navigation_policy(*this, view);
    gtk::connect_permission_policy(view);
    gtk::connect_menu_and_key_policy(view);
    gtk::connect_dialog_policy(config, window, view);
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
    record.uncommitted = address;
    gtk::close_dialogs(record.view);  // a page's dialog never holds the program's navigation
    policy::program_navigated(record.policy, address);
    gtk::navigation_asked(record.view, address);
    // Leaving the start page before it has painted would show an empty window while the new page
    // loads; the engine keeps showing the start page until the next one commits. A later
    // navigation asked for meanwhile replaces this one.
    if (!record.start_page_loaded || !record.start_page_painted) {
        record.pending_navigation = address;
        // Scripts asked for from now on are for that page, not for the start page it replaces.
        record.awaiting = WindowRecord::Awaiting::start;
        if (record.start_page_loaded) leave_start_page_once_painted(record);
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
    gtk::close_dialogs(record.view);
    record.awaiting = WindowRecord::Awaiting::start;
    // A page that never committed is not the view's to reload (it reloads the page before): the
    // program's navigation is asked for again.
    // The reload is a load of the program's own: it has the same bound as the first one.
    if (record.uncommitted && !record.pending_navigation) {
        gtk::navigation_asked(record.view, *record.uncommitted);
        load(record, *record.uncommitted);
        return {};
    }
    if (const char* uri = webkit_web_view_get_uri(record.view)) {
        record.program_load = uri;
        // A navigation still held back for the start page keeps its own bound.
        if (!record.pending_navigation) gtk::navigation_asked(record.view, uri);
    }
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
        // A navigation still held back for the start page's first frame has not started: the
        // load that starts meanwhile is the start page's own.
        if (event == WEBKIT_LOAD_STARTED && record.awaiting == WindowRecord::Awaiting::start &&
            !record.pending_navigation)
            record.awaiting = WindowRecord::Awaiting::finish;
        if (event == WEBKIT_LOAD_COMMITTED && record.awaiting == WindowRecord::Awaiting::finish)
            record.uncommitted.reset();
        if (event != WEBKIT_LOAD_FINISHED) continue;
        if (!record.start_page_loaded) {
            record.start_page_loaded = true;
            if (record.pending_navigation) leave_start_page_once_painted(record);
        }
        if (record.awaiting == WindowRecord::Awaiting::start) continue;
        record.awaiting = WindowRecord::Awaiting::nothing;
        auto scripts = std::exchange(record.pending_scripts, {});
        for (auto& script : scripts)
            webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                                nullptr, nullptr, nullptr, nullptr);
    }
}

void App::Backend::start_page_painted(WebKitWebView* view) {
    auto* record = record_of(view);
    if (!record) return;
    record->start_page_painted = true;
    if (record->start_page_loaded) leave_start_page(*record);
}

void App::Backend::leave_start_page_once_painted(WindowRecord& record) {
    if (record.start_page_painted) {
        leave_start_page(record);
        return;
    }
    if (record.leave_bound) return;
    // A hidden window draws no frame, and without the web process extension none is reported:
    // after a short bound the window goes ahead without it.
    struct Bound {
        App::Backend* backend;
        GObjectPtr<WebKitWebView> view;
    };
    record.leave_bound = g_timeout_add_full(
        G_PRIORITY_DEFAULT, 500,
        +[](gpointer data) -> gboolean {
            auto& bound = *static_cast<Bound*>(data);
            if (auto* record = bound.backend->record_of(bound.view.get())) {
                record->leave_bound = 0;
                bound.backend->leave_start_page(*record);
            }
            return G_SOURCE_REMOVE;
        },
        new Bound{this, GObjectPtr<WebKitWebView>(WEBKIT_WEB_VIEW(g_object_ref(record.view)))},
        +[](gpointer data) { delete static_cast<Bound*>(data); });
}

void App::Backend::leave_start_page(WindowRecord& record) {
    if (record.leave_bound) g_source_remove(std::exchange(record.leave_bound, 0));
    if (auto address = std::exchange(record.pending_navigation, std::nullopt)) load(record, *address);
}

void App::Backend::on_window_destroyed(GtkWidget* window) {
    for (auto it = windows.begin(); it != windows.end(); ++it) {
        if (it->second.window != window) continue;
        const std::string label = it->first;
        windows.erase(it);
        window_gone(label, windows.empty());
        return;
    }
}

void App::Backend::close_all_windows() {
    std::vector<GtkWidget*> open;
    for (auto& [label, record] : windows) open.push_back(record.window);
    for (auto* window : open) gtk_widget_destroy(window);
}

}  // namespace shell
