// How the web view draws. Without a GPU render node the engine draws everything in software,
// and its composited mode only adds work on top: tiles rasterised apart, composited into a
// shared buffer and handed to this process. Measured under Xvfb without a GPU, the interface
// painted about 155 ms after its HTML instead of 390, and this process was 8 MiB smaller. With
// a render node the engine's default, accelerated compositing, stays.
#include "backend.hpp"

namespace shell::gtk {

bool has_render_node() {
    sys::Unique<GDir*, g_dir_close> dir(g_dir_open("/dev/dri", 0, nullptr));
    if (!dir) return false;
    while (const char* name = g_dir_read_name(dir.get()))
        if (g_str_has_prefix(name, "renderD")) return true;
    return false;
}

void choose_rendering(WebKitSettings* settings) {
    static const bool software = !has_render_node();
    if (software) webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace shell::gtk
