// The engine's browser features: an application window has no dev tools (outside Debug builds),
// no engine context menu, no status bubble, no zoom (keys, wheel or pinch), no swipe through the
// history, no browser keys (reload, find, print, history, dev tools) and no offer to save
// passwords or fill in forms. Every other key still reaches the page, and so do the browser's
// keys themselves: a key goes to AcceleratorKeyPressed (which the shell does not handle), then to
// the browser's own handling, then to the page (the order documented on
// CoreWebView2AcceleratorKeyPressedEventArgs.Handled) - a remote's Back comes to the interface
// as keydown "BrowserBack", and the window does not go back on it.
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
    if (SUCCEEDED(
            settings->vtbl->unknown.QueryInterface(settings, iid_settings3, reinterpret_cast<void**>(keys.out()))) &&
        keys)
        keys->vtbl->put_AreBrowserAcceleratorKeysEnabled(keys.get(), developer);
    // Each of these came later (ICoreWebView2Settings4, _5, _6); each goes through its own pointer,
    // and a runtime without one keeps that feature.
    if (Ref<Settings4> forms; SUCCEEDED(settings->vtbl->unknown.QueryInterface(
                                  settings, iid_settings4, reinterpret_cast<void**>(forms.out()))) &&
                              forms) {
        forms->vtbl->put_IsPasswordAutosaveEnabled(forms.get(), FALSE);
        forms->vtbl->put_IsGeneralAutofillEnabled(forms.get(), FALSE);
    }
    if (Ref<Settings5> pinch; SUCCEEDED(settings->vtbl->unknown.QueryInterface(
                                  settings, iid_settings5, reinterpret_cast<void**>(pinch.out()))) &&
                              pinch)
        pinch->vtbl->put_IsPinchZoomEnabled(pinch.get(), FALSE);
    if (Ref<Settings6> swipe; SUCCEEDED(settings->vtbl->unknown.QueryInterface(
                                  settings, iid_settings6, reinterpret_cast<void**>(swipe.out()))) &&
                              swipe)
        swipe->vtbl->put_IsSwipeNavigationEnabled(swipe.get(), FALSE);
    return {};
}

}  // namespace shell::win32
