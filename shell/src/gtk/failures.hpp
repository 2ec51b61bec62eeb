#pragma once
// Engine failures of one web view, reported as run events: a main document that failed or did
// not commit within the bound, and a web content process that ended or hung. The engine's own
// error page is never shown.
#include <webkit2/webkit2.h>

#include <functional>
#include <string_view>

#include "shell/shell.hpp"

namespace shell::gtk {

using FailureReport = std::function<void(RunEventKind)>;

// Connects the view's signals; the watch lives as long as the view.
void watch_failures(WebKitWebView* view, FailureReport report);

// A navigation was asked for: one to the network must commit within page_load_bound; any
// navigation ends the bound of the one before.
void navigation_asked(WebKitWebView* view, std::string_view address);

}  // namespace shell::gtk
