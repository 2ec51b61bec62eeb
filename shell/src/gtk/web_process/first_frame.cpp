// Loaded by WebKit into each web process of the shell. It tells the view when a built-in page has
// drawn its first frame, so the UI process learns of it without starting a script engine of its
// own. It acts only on documents of the built-in origin, and its script runs in a world of its
// own: no page, built-in or not, can see or call it.
#include <webkit2/webkit-web-extension.h>

#include <string>

#include "shared.hpp"
#include "system/handle.hpp"

namespace {

template <class T>
using Owned = sys::Unique<T*, g_object_unref>;

// One extension per web process, alive as long as the process.
WebKitWebExtension* extension = nullptr;
WebKitScriptWorld* world = nullptr;
std::string built_in_origin;  // from the UI process, e.g. "rovarov://localhost/"

void report(gpointer page_id) {
    WebKitWebPage* page = webkit_web_extension_get_page(extension, GPOINTER_TO_SIZE(page_id));
    if (!page) return;  // closed before its frame
    webkit_web_page_send_message_to_view(page,
                                         webkit_user_message_new(shell::gtk::web_process::first_frame_message, nullptr),
                                         nullptr, nullptr, nullptr);
}

// Each new document's window, in this extension's world only.
void on_window_object_cleared(WebKitScriptWorld* in, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    const char* uri = webkit_frame_get_uri(frame);
    if (!webkit_frame_is_main_frame(frame) || !uri || !g_str_has_prefix(uri, built_in_origin.c_str())) return;
    const Owned<JSCContext> context(webkit_frame_get_js_context_for_script_world(frame, in));
    // Two animation frames after the page has loaded, the first of them has been drawn.
    const Owned<JSCValue> wait(jsc_context_evaluate(
        context.get(),
        "(done => addEventListener('load', () => requestAnimationFrame(() => requestAnimationFrame(() => done())),"
        " {once: true}))",
        -1));
    const Owned<JSCValue> done(jsc_value_new_function(context.get(), nullptr, G_CALLBACK(report),
                                                      GSIZE_TO_POINTER(webkit_web_page_get_id(page)), nullptr,
                                                      G_TYPE_NONE, 0));
    const Owned<JSCValue> ignored(jsc_value_function_call(wait.get(), JSC_TYPE_VALUE, done.get(), G_TYPE_NONE));
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* loaded,
                                                                               const GVariant* origin) {
    auto* data = const_cast<GVariant*>(origin);
    if (!data || !g_variant_is_of_type(data, G_VARIANT_TYPE_STRING)) return;
    built_in_origin = g_variant_get_string(data, nullptr);
    extension = loaded;
    world = webkit_script_world_new_with_name("rovarov-first-frame");
    g_signal_connect(world, "window-object-cleared", G_CALLBACK(on_window_object_cleared), nullptr);
}
