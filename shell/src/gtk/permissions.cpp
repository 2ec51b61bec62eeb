// Permission requests (location, notifications, camera, microphone, clipboard, media keys, …):
// denied without a prompt; WebKitGTK stores no answer of its own.
#include "backend.hpp"

namespace shell::gtk {

void connect_permission_policy(WebKitWebView* view) {
    g_signal_connect(view, "permission-request",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer) -> gboolean {
                         webkit_permission_request_deny(request);
                         return TRUE;
                     }),
                     nullptr);
}

}  // namespace shell::gtk
