// The GTK 3 + WebKitGTK 4.1 backend of the shell: building the application and its main loop.
#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "../warnings.hpp"
#include "backend.hpp"
#include "paths.hpp"

namespace shell {
namespace {

void set_default_icon(const AppConfig& config) {
    if (const auto& icon = config.default_window_icon; icon && icon->width > 0 && icon->height > 0) {
        gtk::BytesPtr bytes(g_bytes_new(icon->pixels.data(), icon->pixels.size()));
        gtk::GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                                    icon->width, icon->height, icon->width * 4));
        gtk_window_set_default_icon(pixbuf.get());
    } else {
        // Installed packages put the icon into the theme under the identifier.
        gtk_window_set_default_icon_name(config.identifier.c_str());
    }
}

}  // namespace

Result<sys::Path> App::Backend::resource_dir() { return gtk::executable_dir(); }
Result<sys::Path> App::Backend::local_data_dir() { return gtk::user_data_dir(config.identifier); }

App::App(std::unique_ptr<Backend> backend) : backend_(std::move(backend)) {}
App::App(App&&) noexcept = default;
App::~App() = default;

Result<App> build(Builder builder, AppConfig config) {
    set_warning_source(config.product_name);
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
    backend->web_context = gtk::make_web_context(backend->config.identifier);
    // Before the first web process starts.
    gtk::enable_sandbox_where_possible(backend->web_context);
    gtk::load_web_process_extension(backend->web_context);
    gtk::register_asset_scheme(backend->web_context, backend->config);
    gtk::connect_download_policy(backend->web_context);
    set_default_icon(backend->config);
    return App(std::move(backend));
}

void App::run(RunHandler handler) && {
    Backend& self = *backend_;
    self.handler = std::move(handler);

    g_idle_add_full(
        G_PRIORITY_HIGH,
        +[](gpointer data) -> gboolean {
            static_cast<Backend*>(data)->start_up();
            return G_SOURCE_REMOVE;
        },
        &self, nullptr);

    // A polite end from outside (logout, kill) closes the windows like the user would.
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        g_unix_signal_add(
            signal,
            +[](gpointer data) -> gboolean {
                static_cast<Backend*>(data)->close_all_windows();
                return G_SOURCE_CONTINUE;
            },
            &self);

    g_main_loop_run(self.loop);
    self.end_of_loop();
}

}  // namespace shell
