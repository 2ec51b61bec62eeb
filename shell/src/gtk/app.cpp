// The GTK 3 + WebKitGTK 4.1 backend of the shell.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "paths.hpp"
#include "shell/shell.hpp"

namespace shell {
namespace {

// Built-in pages live on their own origin, away from anything on the network.
constexpr const char* asset_scheme = "rovarov";
constexpr std::string_view asset_origin = "rovarov://localhost/";

template <class T>
struct GObjectDeleter {
    void operator()(T* object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

struct WindowRecord {
    GtkWidget* window = nullptr;  // owned by GTK; destroyed with the window
    WebKitWebView* view = nullptr;
    std::vector<std::string> pending_scripts;  // arrived while the document was loading
    std::optional<std::string> pending_navigation;  // asked for before the start page had loaded
    bool start_page_loaded = false;
};

}  // namespace

struct App::Backend final : Context {
    SetupHook setup;
    AppConfig config;
    RunHandler handler;
    GMainLoop* loop = nullptr;
    WebKitWebContext* web_context = nullptr;
    std::map<std::string, WindowRecord, std::less<>> windows;  // main thread only
    std::mutex live_mutex;
    std::set<std::string, std::less<>> live_labels;  // the windows other threads may address
    int exit_code = 0;
    bool loop_ended = false;

    Result<std::filesystem::path> resource_dir() override { return gtk::executable_dir(); }
    Result<std::filesystem::path> local_data_dir() override { return gtk::user_data_dir(config.identifier); }
    Result<Window> create_window(const WindowSpec& settings) override;
    Result<void> navigate(std::string_view label, std::string_view url) override;
    Result<void> evaluate_script(std::string_view label, std::string script) override;

    void emit(RunEvent event) {
        if (handler) handler(*this, event);
    }
    void run_script(WindowRecord& record, std::string script);
    void on_load_finished(WebKitWebView* view);
    void on_window_destroyed(GtkWidget* window);
    void navigate_after_first_frame(WindowRecord& record);
    void close_all_windows();
};

namespace {

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    auto* backend = static_cast<App::Backend*>(data);
    const std::string_view path = webkit_uri_scheme_request_get_path(request);
    auto asset = backend->config.assets.find(path);
    if (asset == backend->config.assets.end()) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s is not a built-in page", path.data());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const auto& bytes = asset->second.bytes;  // static, lives as long as the program
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_data(bytes.data(), static_cast<gssize>(bytes.size()), nullptr));
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(bytes.size())));
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    webkit_uri_scheme_response_set_content_type(response.get(), std::string(asset->second.mime_type).c_str());
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

std::string start_address(std::string_view page) {
    if (page.find("://") != std::string_view::npos) return std::string(page);
    return std::string(asset_origin) + std::string(page);
}

void set_default_icon(const AppConfig& config) {
    if (const auto& icon = config.default_window_icon; icon && icon->width > 0 && icon->height > 0) {
        GBytes* bytes = g_bytes_new(icon->pixels.data(), icon->pixels.size());
        GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon->width,
                                                               icon->height, icon->width * 4));
        g_bytes_unref(bytes);
        gtk_window_set_default_icon(pixbuf.get());
    } else {
        // Installed packages put the icon into the theme under the identifier.
        gtk_window_set_default_icon_name(config.identifier.c_str());
    }
}

}  // namespace

Result<Window> App::Backend::create_window(const WindowSpec& settings) {
    if (windows.contains(settings.label)) return std::unexpected(Error{"a window labelled " + settings.label + " exists"});

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, nullptr));
    WebKitSettings* engine = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(engine, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(engine, FALSE);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), settings.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), settings.inner_size.width, settings.inner_size.height);
    gtk_window_set_resizable(GTK_WINDOW(window), settings.resizable);
    GdkGeometry hints{};
    hints.min_width = settings.min_inner_size.width;
    hints.min_height = settings.min_inner_size.height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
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
                         if (event == WEBKIT_LOAD_FINISHED) static_cast<App::Backend*>(data)->on_load_finished(v);
                     }),
                     this);

    windows.emplace(settings.label, WindowRecord{window, view, {}});
    {
        std::lock_guard lock(live_mutex);
        live_labels.insert(settings.label);
    }
    webkit_web_view_load_uri(view, start_address(settings.start_page).c_str());
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(GTK_WIDGET(view));
    return Window(*this, settings.label);
}

Result<void> App::Backend::navigate(std::string_view label, std::string_view url) {
    auto it = windows.find(label);
    if (it == windows.end()) return std::unexpected(Error{"no window labelled " + std::string(label)});
    const std::string address(url);
    if (!g_uri_is_valid(address.c_str(), G_URI_FLAGS_NONE, nullptr))
        return std::unexpected(Error{"not an absolute URL: " + address});
    // Leaving the start page before it has painted would show an empty window while the new page
    // loads; the engine keeps showing the start page until the next one commits.
    if (!it->second.start_page_loaded)
        it->second.pending_navigation = address;
    else
        webkit_web_view_load_uri(it->second.view, address.c_str());
    return {};
}

Result<void> App::Backend::evaluate_script(std::string_view label, std::string script) {
    {
        std::lock_guard lock(live_mutex);
        if (!live_labels.contains(label)) return std::unexpected(Error{"no window labelled " + std::string(label)});
    }
    struct Job {
        App::Backend* backend;
        std::string label, script;
    };
    // A plain idle source starves behind the splash animation; invoke runs at default priority.
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
            auto* job = static_cast<Job*>(data);
            auto it = job->backend->windows.find(job->label);
            if (it != job->backend->windows.end()) job->backend->run_script(it->second, std::move(job->script));
            return G_SOURCE_REMOVE;
        },
        new Job{this, std::string(label), std::move(script)}, +[](gpointer data) { delete static_cast<Job*>(data); });
    return {};
}

void App::Backend::run_script(WindowRecord& record, std::string script) {
    // A script for a document that is still loading waits for it rather than being dropped.
    if (webkit_web_view_is_loading(record.view)) {
        record.pending_scripts.push_back(std::move(script));
        return;
    }
    webkit_web_view_evaluate_javascript(record.view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

void App::Backend::on_load_finished(WebKitWebView* view) {
    for (auto& [label, record] : windows) {
        if (record.view != view) continue;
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
        GObjectPtr<WebKitWebView> view;
        std::string address;
        bool done = false;
        void go() {
            if (!std::exchange(done, true)) webkit_web_view_load_uri(view.get(), address.c_str());
        }
    };
    auto job = std::make_shared<Job>(GObjectPtr<WebKitWebView>(WEBKIT_WEB_VIEW(g_object_ref(record.view))),
                                     *std::exchange(record.pending_navigation, std::nullopt));
    webkit_web_view_call_async_javascript_function(
        record.view, "return new Promise(done => requestAnimationFrame(() => requestAnimationFrame(done)))", -1,
        nullptr, nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<Job>> job(static_cast<std::shared_ptr<Job>*>(data));
            GError* error = nullptr;
            if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error))
                g_object_unref(value);
            if (error) g_error_free(error);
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
        {
            std::lock_guard lock(live_mutex);
            live_labels.erase(label);
        }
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

App::App(std::unique_ptr<Backend> backend) : backend_(std::move(backend)) {}
App::App(App&&) noexcept = default;
App::~App() = default;

Result<App> build(Builder builder, AppConfig config) {
    g_set_prgname(config.identifier.c_str());  // the window class desktop entries match
    g_set_application_name(config.product_name.c_str());
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = std::getenv("DISPLAY");
        return std::unexpected(Error{std::string("cannot open a display (DISPLAY=") + (display ? display : "") + ")"});
    }
    auto backend = std::make_unique<App::Backend>();
    backend->setup = std::move(builder.setup);
    backend->config = std::move(config);
    backend->loop = g_main_loop_new(nullptr, FALSE);
    backend->web_context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(backend->web_context, asset_scheme, serve_asset, backend.get(), nullptr);
    set_default_icon(backend->config);
    return App(std::move(backend));
}

void App::run(RunHandler handler) && {
    Backend& self = *backend_;
    self.handler = std::move(handler);

    g_idle_add_full(
        G_PRIORITY_HIGH,
        +[](gpointer data) -> gboolean {
            auto& self = *static_cast<Backend*>(data);
            for (const auto& settings : self.config.windows)
                if (auto window = self.create_window(settings); !window) {
                    std::fprintf(stderr, "%s: cannot open window %s: %s\n", self.config.product_name.c_str(),
                                 settings.label.c_str(), window.error().description.c_str());
                    std::_Exit(EXIT_FAILURE);
                }
            if (self.setup)
                if (auto started = self.setup(self); !started) {
                    std::fprintf(stderr, "%s: start-up failed: %s\n", self.config.product_name.c_str(),
                                 started.error().description.c_str());
                    std::fflush(stderr);
                    std::_Exit(EXIT_FAILURE);
                }
            self.emit({RunEventKind::ready});
            return G_SOURCE_REMOVE;
        },
        &self, nullptr);

    // A polite end from outside (logout, kill) closes the windows like the user would.
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        g_unix_signal_add(signal, +[](gpointer data) -> gboolean {
            static_cast<Backend*>(data)->close_all_windows();
            return G_SOURCE_CONTINUE;
        }, &self);

    g_main_loop_run(self.loop);
    self.loop_ended = true;
    self.emit({RunEventKind::exit, {}, self.exit_code});
    self.close_all_windows();
    std::fflush(nullptr);
    // Detached threads may still run; ending here skips destructors they could race with.
    std::_Exit(self.exit_code);
}

}  // namespace shell
