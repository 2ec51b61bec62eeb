// Page full screen (a video in the interface): the window covers its monitor without a frame,
// then returns to the frame, size and place it had.
#include "backend.hpp"

namespace shell::win32 {

void set_full_screen(WindowRecord& record, bool on) {
    HWND window = record.window;
    if (on == record.full_screen) return;
    if (on) {
        record.windowed_style = ::GetWindowLongPtrW(window, GWL_STYLE);
        record.windowed_placement.length = sizeof record.windowed_placement;
        ::GetWindowPlacement(window, &record.windowed_placement);
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        ::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
        const RECT& area = monitor.rcMonitor;
        ::SetWindowLongPtrW(window, GWL_STYLE, record.windowed_style & ~static_cast<LONG_PTR>(WS_OVERLAPPEDWINDOW));
        ::SetWindowPos(window, HWND_TOP, area.left, area.top, area.right - area.left, area.bottom - area.top,
                       SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    } else {
        ::SetWindowLongPtrW(window, GWL_STYLE, record.windowed_style);
        ::SetWindowPlacement(window, &record.windowed_placement);
        ::SetWindowPos(window, nullptr, 0, 0, 0, 0,
                       SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    }
    record.full_screen = on;
}

}  // namespace shell::win32
