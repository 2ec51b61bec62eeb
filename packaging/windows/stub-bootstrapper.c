// Stands in for the WebView2 bootstrapper in the installer tests, which cannot use the real one.
// Appends its own command line (UTF-8, one line) to the file named by ROVAROV_STUB_BOOTSTRAPPER_LOG,
// or to rovarov-stub-bootstrapper.log in the temporary folder, and exits with the status in
// ROVAROV_STUB_BOOTSTRAPPER_EXIT (default 0; decimal, or hexadecimal after 0x, as an HRESULT
// such as 0x80072EE7 is). A log it cannot write ends it with status 3.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <stdlib.h>
#include <wchar.h>

static DWORD env(const wchar_t *name, wchar_t *buffer, DWORD size) {
    DWORD n = GetEnvironmentVariableW(name, buffer, size);
    return n < size ? n : 0;
}

int main(void) {
    wchar_t path[4096];
    if (env(L"ROVAROV_STUB_BOOTSTRAPPER_LOG", path, 4096) == 0) {
        DWORD n = GetTempPathW(4096, path);
        if (n == 0 || n + 32 > 4096) return 3;
        wcscat(path, L"rovarov-stub-bootstrapper.log");
    }

    const wchar_t *line = GetCommandLineW();
    int bytes = WideCharToMultiByte(CP_UTF8, 0, line, -1, NULL, 0, NULL, NULL);
    char *text = bytes > 0 ? malloc((size_t)bytes + 2) : NULL;
    if (!text) return 3;
    WideCharToMultiByte(CP_UTF8, 0, line, -1, text, bytes, NULL, NULL);
    text[bytes - 1] = '\r';
    text[bytes] = '\n';

    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return 3;
    DWORD written = 0;
    BOOL ok = WriteFile(file, text, (DWORD)bytes + 1, &written, NULL) && written == (DWORD)bytes + 1;
    CloseHandle(file);
    free(text);
    if (!ok) return 3;

    wchar_t status[16];
    return env(L"ROVAROV_STUB_BOOTSTRAPPER_EXIT", status, 16) ? (int)wcstoul(status, NULL, 0) : 0;
}
