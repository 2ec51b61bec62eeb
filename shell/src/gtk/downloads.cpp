// Downloads: every one cancelled before it has a destination, so no file is made, replaced or
// removed. Responses that would become downloads are already refused by the navigation policy;
// this catches what starts a download by other ways (a download attribute, a script).
#include "backend.hpp"

namespace shell::gtk {

void connect_download_policy(WebKitWebContext* context) {
    g_signal_connect(context, "download-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
                         g_signal_connect(download, "decide-destination",
                                          G_CALLBACK(+[](WebKitDownload* d, gchar*, gpointer) -> gboolean {
                                              webkit_download_cancel(d);
                                              return TRUE;  // no destination: nothing is written
                                          }),
                                          nullptr);
                         webkit_download_cancel(download);
                     }),
                     nullptr);
}

}  // namespace shell::gtk
