#include <windows.h>

#include "process_probe.hpp"

namespace probe {

const int killed_status = 1;  // TerminateProcess(…, 1)

std::optional<int> wait_for_exit(long pid, std::chrono::milliseconds timeout) {
    HANDLE process = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    // Windows keeps no exit status once the last handle on an ended process is closed.
    if (!process) return -1;
    const DWORD waited = ::WaitForSingleObject(process, static_cast<DWORD>(timeout.count()));
    DWORD code = 0;
    const bool ended = waited == WAIT_OBJECT_0 && ::GetExitCodeProcess(process, &code);
    ::CloseHandle(process);
    if (waited == WAIT_TIMEOUT) return std::nullopt;
    return ended ? static_cast<int>(code) : -1;
}

}  // namespace probe
