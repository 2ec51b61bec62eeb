// The engine's browser features: an application window has no dev tools (outside Debug builds),
// no engine context menu, no status bubble, no zoom and no browser keys (reload, find, print,
// history, dev tools). Every other key still reaches the page.
#include "callback.hpp"
#include "webview.hpp"

namespace shell::win32 {

using namespace webview2;

Result<void> apply_window_settings(Settings* settings) {
    const BOOL developer = policy::developer_build ? TRUE : FALSE;
    HRESULT hr;
    if (FAILED(hr = settings->vtbl->put_AreDevToolsEnabled(settings, developer)) ||
        FAILED(hr = settings->vtbl->put_AreDefaultContextMenusEnabled(settings, developer)) ||
        FAILED(hr = settings->vtbl->put_IsStatusBarEnabled(settings, FALSE)) ||
        FAILED(hr = settings->vtbl->put_IsZoomControlEnabled(settings, FALSE)) ||
        // The page's dialogs come to ScriptDialogOpening (dialogs.cpp), never the engine's own.
        FAILED(hr = settings->vtbl->put_AreDefaultScriptDialogsEnabled(settings, FALSE)))
        return std::unexpected(Error{"WebView2 settings: " + hresult_text(hr)});
    // ICoreWebView2Settings3 came with runtime 92; an older one keeps its keys.
    Ref<Settings3> keys;
    if (SUCCEEDED(settings->vtbl->unknown.QueryInterface(settings, iid_settings3, reinterpret_cast<void**>(keys.out()))) && keys)
        keys->vtbl->put_AreBrowserAcceleratorKeysEnabled(keys.get(), developer);
    return {};
}

}  // namespace shell::win32
