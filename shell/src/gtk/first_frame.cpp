// The built-in page's first frame, as the web process extension (web_process/first_frame.cpp)
// reports it. The UI process needs no script engine of its own to learn of it: a script's result
// would start one in this process, some 4 MiB for a single answer.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "../warnings.hpp"
#include "backend.hpp"
#include "paths.hpp"
#include "web_process/shared.hpp"

namespace shell::gtk {

void load_web_process_extension(WebKitWebContext* context) {
    // Without it the window still leaves its start page, after the short bound in window.cpp.
    auto dir = executable_dir();
    if (!dir) return;
    const std::string folder = (*dir / web_process::folder).string();
    // WebKit hands the folder to the web process as a GVariant string, which must be UTF-8 (it
    // refuses any other with a critical warning).
    if (!g_utf8_validate(folder.c_str(), static_cast<gssize>(folder.size()), nullptr)) return;
    // WebKit's check of a sandbox path resolves the home folder and crashes where it does not
    // exist (HOME empty, or naming a missing folder: a NULL into strcmp in
    // webkit_web_context_add_path_to_sandbox, WebKitGTK 2.4x).
    const char* home = g_get_home_dir();
    if (char* real = ::realpath(home, nullptr)) {
        std::free(real);
    } else {
        warn(std::string("the web process module is not loaded: the home folder \"") + home + "\" does not exist");
        return;
    }
    webkit_web_context_set_web_extensions_directory(context, folder.c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(context, g_variant_new_string(asset_origin.data()));
    // The sandbox binds only the system's own folders (WebKit's bubblewrap launcher: /usr, /lib,
    // /etc and a few more, with /tmp a fresh tmpfs); an installation under /opt or a build tree
    // needs its folder added. A folder that does not exist is ignored.
    webkit_web_context_add_path_to_sandbox(context, folder.c_str(), TRUE);
}

void connect_first_frame_report(App::Backend& backend, WebKitWebView* view) {
    g_signal_connect(
        view, "user-message-received",
        G_CALLBACK(+[](WebKitWebView* view, WebKitUserMessage* message, gpointer data) -> gboolean {
            if (std::string_view(webkit_user_message_get_name(message)) != web_process::first_frame_message)
                return FALSE;
            // The extension sends it only for built-in pages; a page elsewhere by now
            // has replaced the one it was sent for.
            const char* uri = webkit_web_view_get_uri(view);
            if (uri && std::string_view(uri).starts_with(asset_origin))
                static_cast<App::Backend*>(data)->start_page_painted(view);
            return TRUE;
        }),
        &backend);
}

}  // namespace shell::gtk
