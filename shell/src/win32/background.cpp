// The web view's own background, shown before the first paint and wherever the page draws nothing.
#include "webview.hpp"

namespace shell::win32 {

using namespace webview2;

void WebViewHost::paint_background(std::uint32_t rgb) {
    // ICoreWebView2Controller2, through the pointer QueryInterface gave; a runtime without it
    // keeps its default (white) background.
    Ref<Controller2> second;
    if (FAILED(controller_->vtbl->unknown.QueryInterface(controller_.get(), iid_controller2,
                                                         reinterpret_cast<void**>(second.out()))) ||
        !second)
        return;
    const Color colour{0xFF, static_cast<BYTE>(rgb >> 16), static_cast<BYTE>(rgb >> 8), static_cast<BYTE>(rgb)};
    second->vtbl->put_DefaultBackgroundColor(second.get(), colour);
}

}  // namespace shell::win32
