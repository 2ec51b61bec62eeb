#pragma once
// The colour the window shows wherever the engine has nothing to draw.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>

namespace shell::gtk {

// Before the first paint and after a crash, window and web view show `rgb` (0xRRGGBB).
void paint_background(GtkWidget* window, WebKitWebView* view, std::uint32_t rgb);

}  // namespace shell::gtk
