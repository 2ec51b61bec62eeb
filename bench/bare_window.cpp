// The baseline window: GTK 3 + WebKitGTK showing the embedded splash page through a custom URI
// scheme, at the host's size and position, and nothing else.
//   bare_window [address]   shows the address instead (an interface served by a running server)
// With BARE_WINDOW_AS_HOST=1 it runs its web process and draws as the host does on a machine
// without a GPU render node, as the bench's: in WebKit's sandbox, without the DMA-BUF renderer and
// without accelerated compositing.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>

extern const char splash_page_html[];
extern const std::size_t splash_page_html_size;

namespace {

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Owned = std::unique_ptr<T, Unref>;

void serve_splash(WebKitURISchemeRequest* request, gpointer) {
    const Owned<GInputStream> stream(
        g_memory_input_stream_new_from_data(splash_page_html, static_cast<gssize>(splash_page_html_size), nullptr));
    const Owned<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(splash_page_html_size)));
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    webkit_uri_scheme_response_set_content_type(response.get(), "text/html; charset=utf-8");
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    WebKitWebContext* context = webkit_web_context_get_default();
    const char* as_host = std::getenv("BARE_WINDOW_AS_HOST");
    if (as_host && std::strcmp(as_host, "1") == 0) {
        webkit_web_context_set_sandbox_enabled(context, TRUE);
        g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    }
    webkit_web_context_register_uri_scheme(context, "rovarov", serve_splash, nullptr, nullptr);

    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
    if (as_host && std::strcmp(as_host, "1") == 0)
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);  // owns the view; GTK destroys both
    gtk_window_set_title(GTK_WINDOW(window), "Rovarov TV");
    gtk_window_set_default_size(GTK_WINDOW(window), 1360, 840);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    webkit_web_view_load_uri(view, argc > 1 ? argv[1] : "rovarov://localhost/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
