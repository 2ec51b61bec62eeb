#pragma once
// Finding the installed WebView2 runtime without Microsoft's loader DLL.
#include <filesystem>
#include <optional>

namespace shell::win32 {

// The engine DLL (…\EBWebView\x64\EmbeddedBrowserWebView.dll) of the runtime the machine has,
// or of the folder WEBVIEW2_BROWSER_EXECUTABLE_FOLDER names; none when there is no runtime.
std::optional<std::filesystem::path> find_webview_engine();

}  // namespace shell::win32
