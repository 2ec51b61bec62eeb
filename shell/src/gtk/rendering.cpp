// How the web view draws. Without a GPU render node the engine draws everything in software,
// and its composited mode only adds work on top: tiles rasterised apart, composited into a
// shared buffer and handed to this process. Measured under Xvfb without a GPU, the interface
// painted about 155 ms after its HTML instead of 390, and this process was 8 MiB smaller. With
// a render node the engine's default, accelerated compositing, stays. Full screen is the
// exception (connect_fullscreen_rendering).
#include "backend.hpp"

namespace shell::gtk {

bool has_render_node() {
    sys::Unique<GDir*, g_dir_close> dir(g_dir_open("/dev/dri", 0, nullptr));
    if (!dir) return false;
    while (const char* name = g_dir_read_name(dir.get()))
        if (g_str_has_prefix(name, "renderD")) return true;
    return false;
}

namespace {

bool software() {
    static const bool without_gpu = !has_render_node();
    return without_gpu;
}

// Measured under Xvfb without a GPU: with compositing off, a <video> in full screen shows black
// (with its controls) while it plays, as a bare WebKitGTK window does with the same policy; the
// page in full screen shows its video. The engine then seems to leave the video's frames to a
// compositing layer, which this mode never makes. So the view composites while it is in full
// screen, and goes back to drawing without after it; FALSE lets the engine go on.
template <WebKitHardwareAccelerationPolicy policy>
gboolean on_fullscreen(WebKitWebView* view, gpointer) {
    if (software()) webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view), policy);
    return FALSE;
}

}  // namespace

void choose_rendering(WebKitSettings* settings) {
    if (software())
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

void connect_fullscreen_rendering(WebKitWebView* view) {
    g_signal_connect(view, "enter-fullscreen", G_CALLBACK(on_fullscreen<WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS>),
                     nullptr);
    g_signal_connect(view, "leave-fullscreen", G_CALLBACK(on_fullscreen<WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER>),
                     nullptr);
}

}  // namespace shell::gtk
