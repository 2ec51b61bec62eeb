// handler_recorder <address>: stands in for the program a URL scheme is registered to; appends
// each argument it was started with, one a line in UTF-8, to the file ROVAROV_HANDED_LOG names.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "system/handle.hpp"

int main() {
    int argc = 0;
    sys::Unique<LPWSTR*, ::LocalFree> argv(::CommandLineToArgvW(::GetCommandLineW(), &argc));
    wchar_t path[4096];
    const DWORD length = ::GetEnvironmentVariableW(L"ROVAROV_HANDED_LOG", path, 4096);
    if (!argv || length == 0 || length >= 4096) return 2;
    std::string lines;
    for (int i = 1; i < argc; ++i) {
        const int size = ::WideCharToMultiByte(CP_UTF8, 0, argv.get()[i], -1, nullptr, 0, nullptr, nullptr);
        if (size <= 0) return 1;
        std::string line(static_cast<std::size_t>(size), '\0');
        ::WideCharToMultiByte(CP_UTF8, 0, argv.get()[i], -1, line.data(), size, nullptr, nullptr);
        line.back() = '\n';  // in place of the terminating zero
        lines += line;
    }
    // One appending write, so that recorders started together never mix their lines.
    sys::UniqueHandle file(
        reinterpret_cast<std::intptr_t>(::CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)));
    DWORD written = 0;
    if (!file || !::WriteFile(reinterpret_cast<HANDLE>(file.get()), lines.data(), static_cast<DWORD>(lines.size()),
                              &written, nullptr))
        return 1;
    return written == lines.size() ? 0 : 1;
}
