#pragma once
// A child process started with its three standard streams on pipes.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "system/error.hpp"
#include "system/handle.hpp"

namespace sys {

struct LaunchOptions {
    std::filesystem::path program;           // started by this exact path, never searched for
    std::vector<std::string> arguments;      // UTF-8, after the program itself
    std::filesystem::path working_directory;
};

// Everything the host holds of a started child; releasing it closes the handles and never
// ends the process.
struct ChildProcess {
    UniqueHandle process;  // Windows: the process handle; POSIX: a pidfd when available
    UniqueHandle thread;   // Windows: the main thread's handle; POSIX: unused
    UniqueHandle job;      // Windows: kill-on-close job that ends the child with the host
    long pid = 0;
    UniqueHandle stdin_write;
    UniqueHandle stdout_read;
    UniqueHandle stderr_read;
};

// Starts the child hidden, without a console or controlling terminal, with the host's
// environment unchanged and nothing inherited but its three pipe ends. The child is ended
// when the host ends, however that happens.
std::expected<ChildProcess, OsError> spawn(const LaunchOptions& options);

// Ends the child at once (exit code 1 on Windows, SIGKILL on POSIX). Does not wait for it.
std::expected<void, OsError> terminate(const ChildProcess& child);

// The command line Windows gives the child: the program always in double quotes, every
// argument quoted only when it is empty or has a space, tab or double quote.
std::wstring windows_command_line(const std::wstring& program, const std::vector<std::wstring>& arguments);

}  // namespace sys
