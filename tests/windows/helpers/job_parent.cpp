// job_parent <node.exe> <script>: starts node as the host does, prints its process id, and
// waits to be ended from outside; the test then checks that the child went with it.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>

#include "system/process.hpp"

int main() {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (argc != 3) return 2;
    const std::filesystem::path script(argv[2]);
    auto child = sys::spawn({std::filesystem::path(argv[1]), {script.native()}, script.parent_path()});
    if (!child) {
        std::printf("error %s\n", sys::describe(child.error()).c_str());
        return 1;
    }
    std::printf("pid %ld\n", child->pid);
    std::fflush(stdout);
    ::Sleep(INFINITE);
}
