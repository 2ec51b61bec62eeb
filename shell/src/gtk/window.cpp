// The application's windows: one GTK window holding one web view, and their life.
#include <memory>
#include <utility>

#include "../address.hpp"
#include "backend.hpp"
#include "background.hpp"
#include "failures.hpp"
#include "shell/load.hpp"

namespace shell {

using gtk::GObjectPtr;
using gtk::WindowRecord;

Result<Window> App::Backend::create_window(const WindowSpec& settings) {
    if (windows.contains(settings.label))
        return std::unexpected(Error{"a window labelled " + settings.label + " exists"});

    auto* view = gtk::new_web_view(web_context);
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
    gtk::keep_screen_on_while_playing(view, config.identifier);
    gtk::connect_fullscreen_rendering(view);
    live.add(settings.label);
    load(record, gtk::start_address(settings.start_page));
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(GTK_WIDGET(view));
    return Window(*this, settings.label);
}

Result<void> App::Backend::navigate(std::string_view label, std::string_view url) {
    auto it = windows.find(label);
    if (it == windows.end()) return std::unexpected(no_window(label));
    auto checked = program_address(url, gtk::asset_origin);
    if (!checked) return std::unexpected(checked.error());
    const std::string address = std::move(*checked);
    auto& record = it->second;
    gtk::close_dialogs(record.view);  // a page's dialog never holds the program's navigation
    policy::program_navigated(record.policy, address);
    gtk::navigation_asked(record.view, address);
    apply(record, waiting::navigate(record.waiting, address));
    return {};
}

Result<void> App::Backend::reload(std::string_view label) {
    auto it = windows.find(label);
    if (it == windows.end()) return std::unexpected(no_window(label));
    auto& record = it->second;
    gtk::close_dialogs(record.view);
    const bool held = record.waiting.held.has_value();
    auto steps = waiting::reload(record.waiting);
    // After the web process ended this starts a new one for the same page. The reload is the
    // program's own, so the policy lets it through on the built-in pages too, and it has the
    // bound of the program's loads; a navigation still held for the start page keeps its own.
    if (steps.reload) {
        if (const char* uri = webkit_web_view_get_uri(record.view)) {
            record.program_load = uri;
            if (!held) gtk::navigation_asked(record.view, uri);
        }
    } else if (steps.load) {
        gtk::navigation_asked(record.view, *steps.load);
    }
    apply(record, std::move(steps));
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
    // A load of the page's own replaces the document the script would run in.
    const bool loading = webkit_web_view_is_loading(record.view);
    apply(record, waiting::script(record.waiting, std::move(script), loading));
}

void App::Backend::on_load_changed(WebKitWebView* view, WebKitLoadEvent event) {
    auto* record = record_of(view);
    if (!record) return;
    if (event == WEBKIT_LOAD_STARTED) waiting::load_started(record->waiting);
    if (event == WEBKIT_LOAD_COMMITTED) {
        waiting::load_committed(record->waiting);
        const char* uri = webkit_web_view_get_uri(view);
        std::string label;
        for (const auto& [name, each] : windows)
            if (each.view == view) label = name;
        if (uri && load::from_network(uri, gtk::asset_origin)) emit({RunEventKind::page_committed, label});
    }
    if (event == WEBKIT_LOAD_FINISHED) apply(*record, waiting::load_ended(record->waiting));
}

void App::Backend::start_page_painted(WebKitWebView* view) {
    if (auto* record = record_of(view)) apply(*record, waiting::start_page_painted(record->waiting));
}

void App::Backend::apply(WindowRecord& record, waiting::Steps steps) {
    if (steps.stop_bound && record.start_bound_timer) g_source_remove(std::exchange(record.start_bound_timer, 0));
    if (steps.start_bound && !record.start_bound_timer) {
        struct Bound {
            App::Backend* backend;
            GObjectPtr<WebKitWebView> view;
        };
        record.start_bound_timer = g_timeout_add_full(
            G_PRIORITY_DEFAULT, static_cast<guint>(waiting::start_page_bound.count()),
            +[](gpointer data) -> gboolean {
                auto& bound = *static_cast<Bound*>(data);
                if (auto* record = bound.backend->record_of(bound.view.get())) {
                    record->start_bound_timer = 0;
                    bound.backend->apply(*record, waiting::bound_passed(record->waiting));
                }
                return G_SOURCE_REMOVE;
            },
            new Bound{this, GObjectPtr<WebKitWebView>(WEBKIT_WEB_VIEW(g_object_ref(record.view)))},
            +[](gpointer data) { delete static_cast<Bound*>(data); });
    }
    if (steps.load) load(record, *steps.load);
    if (steps.reload) webkit_web_view_reload(record.view);
    for (const auto& script : steps.run)
        webkit_web_view_evaluate_javascript(record.view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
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
