// Per-monitor DPI: window sizes in logical pixels at whatever scale each display has.
#include "backend.hpp"

namespace shell::win32 {
namespace {

// Per-monitor DPI functions, present from Windows 10 1607 on; looked up at run time so the
// program still starts on older systems, at 96 DPI.
struct DpiFunctions {
    using SetAwareness = BOOL(WINAPI*)(HANDLE);
    using ForWindow = UINT(WINAPI*)(HWND);
    using AdjustForDpi = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
    SetAwareness set_awareness = nullptr;
    ForWindow for_window = nullptr;
    AdjustForDpi adjust = nullptr;
};

const DpiFunctions& dpi_functions() {
    static const DpiFunctions functions = [] {
        DpiFunctions f;
        if (HMODULE user32 = ::GetModuleHandleW(L"user32.dll")) {
            f.set_awareness = reinterpret_cast<DpiFunctions::SetAwareness>(
                reinterpret_cast<void*>(::GetProcAddress(user32, "SetProcessDpiAwarenessContext")));
            f.for_window = reinterpret_cast<DpiFunctions::ForWindow>(
                reinterpret_cast<void*>(::GetProcAddress(user32, "GetDpiForWindow")));
            f.adjust = reinterpret_cast<DpiFunctions::AdjustForDpi>(
                reinterpret_cast<void*>(::GetProcAddress(user32, "AdjustWindowRectExForDpi")));
        }
        return f;
    }();
    return functions;
}

UINT window_dpi(HWND window) {
    const auto& dpi = dpi_functions();
    const UINT value = dpi.for_window ? dpi.for_window(window) : 0;
    return value ? value : USER_DEFAULT_SCREEN_DPI;
}

}  // namespace

void enable_per_monitor_dpi() {
    // Crisp at any scale while the manifest stays DPI-unaware.
    if (const auto& dpi = dpi_functions(); dpi.set_awareness) {
        if (!dpi.set_awareness(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2))
            dpi.set_awareness(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
    }
}

SIZE outer_size(HWND window, LogicalSize inner) {
    const UINT dpi = window_dpi(window);
    RECT rect{0, 0, ::MulDiv(inner.width, static_cast<int>(dpi), 96),
              ::MulDiv(inner.height, static_cast<int>(dpi), 96)};
    const auto style = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE));
    const auto ex_style = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE));
    const auto& functions = dpi_functions();
    if (functions.adjust)
        functions.adjust(&rect, style, FALSE, ex_style, dpi);
    else
        ::AdjustWindowRectEx(&rect, style, FALSE, ex_style);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

}  // namespace shell::win32
