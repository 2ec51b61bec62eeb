// The web view's own background, shown before the first paint and wherever the page draws nothing.
#include "webview.hpp"

namespace shell::win32 {

using namespace webview2;

void WebViewHost::paint_background(std::uint32_t rgb) {
    // ICoreWebView2Controller2; a runtime without it keeps its default (white) background.
    Controller2* second = nullptr;
    if (FAILED(controller_->vtbl->unknown.QueryInterface(controller_.get(), iid_controller2,
                                                         reinterpret_cast<void**>(&second))) ||
        !second)
        return;
    // The same object: its reference is released through the controller's slots it begins with.
    const Ref<Controller> owned(reinterpret_cast<Controller*>(second));
    const Color colour{0xFF, static_cast<BYTE>(rgb >> 16), static_cast<BYTE>(rgb >> 8), static_cast<BYTE>(rgb)};
    second->vtbl->put_DefaultBackgroundColor(second, colour);
}

}  // namespace shell::win32
