#pragma once
// Engine failures of one web view, reported as run events: a main document that failed, was
// redirected where the window may not go, or did not commit within the bound, and a web content
// process that ended or hung (found by the heartbeat, shell/heartbeat.hpp, input or not). The engine's own
// error page is never shown.
#include <webkit2/webkit2.h>

#include <functional>
#include <string_view>

#include "shell/shell.hpp"

namespace shell::gtk {

using FailureReport = std::function<void(RunEventKind)>;

// Connects the view's signals; the watch lives as long as the view.
void watch_failures(WebKitWebView* view, FailureReport report);

// The window policy refused a redirect of the view's main frame: when the program's own
// navigation to the network is waiting for its commit, that page did not load.
void redirect_refused(WebKitWebView* view);

// A navigation was asked for: one to the network must commit within page_load_bound; any
// navigation ends the bound of the one before.
void navigation_asked(WebKitWebView* view, std::string_view address);

}  // namespace shell::gtk
