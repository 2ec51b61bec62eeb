#pragma once
// Finding the installed WebView2 runtime without Microsoft's loader DLL.
#include <optional>
#include <string>

#include "system/path.hpp"

namespace shell::win32 {

// The engine DLL (…\EBWebView\x64\EmbeddedBrowserWebView.dll) of the runtime the machine has,
// or of the folder WEBVIEW2_BROWSER_EXECUTABLE_FOLDER names; none when there is no runtime.
std::optional<sys::Path> find_webview_engine();

// A variable of the process environment; none when it is not set.
std::optional<std::wstring> environment_variable(const wchar_t* name);

}  // namespace shell::win32
