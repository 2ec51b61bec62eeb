#pragma once
// Engine failures of one web view, reported as run events: a main document that failed or did
// not commit within the bound, and a web content process that ended or hung. The engine's own
// error page is never shown.
#include <webkit2/webkit2.h>

#include <functional>

#include "shell/shell.hpp"

namespace shell::gtk {

using FailureReport = std::function<void(RunEventKind)>;

// Connects the view's signals; the watch lives as long as the view.
void watch_failures(WebKitWebView* view, FailureReport report);

// A navigation to the network was asked for: it must commit within page_load_bound.
void expect_commit(WebKitWebView* view);

}  // namespace shell::gtk
