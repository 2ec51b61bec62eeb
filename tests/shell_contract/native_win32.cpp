#include <windows.h>

#include <string>

#include "native.hpp"

namespace contract {

bool user_closes(std::string_view title) {
    struct Search {
        std::wstring title;
        HWND found = nullptr;
    } search{std::wstring(title.begin(), title.end())};  // the suite's titles are ASCII
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND window, LPARAM data) -> BOOL {
            auto& search = *reinterpret_cast<Search*>(data);
            wchar_t text[256] = {};
            ::GetWindowTextW(window, text, 256);
            if (search.title != text) return TRUE;
            search.found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    // What the close button sends: WM_SYSCOMMAND SC_CLOSE becomes WM_CLOSE in DefWindowProc.
    return search.found && ::PostMessageW(search.found, WM_SYSCOMMAND, SC_CLOSE, 0);
}

std::intptr_t standard_input() { return reinterpret_cast<std::intptr_t>(::GetStdHandle(STD_INPUT_HANDLE)); }

}  // namespace contract
