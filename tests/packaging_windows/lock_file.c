// Holds a file open the way another program would, for the installer tests under Wine.
//   lock_file.exe <file> none|no-delete <ready-file> <release-file>
// "none" shares nothing (no other program may open the file at all); "no-delete" lets others
// read and write it but not delete or rename it. Once the file is open it creates <ready-file>,
// then holds the file until <release-file> exists (at most ten minutes). Exit status 0, or 2
// when the file cannot be opened.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <wchar.h>

int wmain(int argc, wchar_t **argv) {
    if (argc != 5) return 1;
    DWORD share = wcscmp(argv[2], L"none") == 0 ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE file = CreateFileW(argv[1], GENERIC_READ, share, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return 2;
    HANDLE ready = CreateFileW(argv[3], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (ready != INVALID_HANDLE_VALUE) CloseHandle(ready);
    for (int i = 0; i < 6000 && GetFileAttributesW(argv[4]) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(100);
    CloseHandle(file);
    return 0;
}
