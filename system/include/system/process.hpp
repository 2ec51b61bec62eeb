#pragma once
// A child process started with its three standard streams on pipes.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "system/error.hpp"
#include "system/handle.hpp"
#include "system/path.hpp"

namespace sys {

// Arguments are NativeStrings: bytes on POSIX, UTF-16 on Windows. A path passes as its native()
// form, so a name that is not valid text still reaches the child unchanged.

// UTF-8 text as an argument.
NativeString native_string(std::string_view utf8);

// A file as an argument for a child that reads its arguments as UTF-8 text (Node.js does, and
// turns other bytes into U+FFFD). A path that is valid text is passed as it is. On Linux a file
// whose path is not is named through the child's own working folder, which must hold it:
// /proc/self/cwd/<name>, resolved by the kernel byte for byte. The child must then not resolve
// that link into a path itself; `through_working_directory` says so.
struct TextPathArgument {
    NativeString argument;
    bool through_working_directory = false;
};
TextPathArgument text_path_argument(const Path& file, const Path& working_directory);

struct LaunchOptions {
    Path program;                         // started by this exact path, never searched for
    std::vector<NativeString> arguments;  // after the program itself
    Path working_directory;
    // POSIX: false skips the PID namespace and keeps the child's helpers with the subreaper
    // alone, as on systems that allow no namespace (for its tests).
    bool own_pid_namespace = true;
};

// Everything the host holds of a started child; releasing it closes the handles and never
// ends the process.
//
// What the child starts in turn ends with it too. Windows: a kill-on-close job holds the whole
// tree. POSIX: the child runs below a keeper, a small process of the host's own that holds the
// child's helpers: the init of a PID namespace of their own where the system allows one (the
// kernel ends everything in it with the keeper), else a subreaper that ends every process
// left below it. The keeper ends with the child, when the host ends (a pipe only the host holds
// closes) or when asked to (terminate), and reports how the child itself ended.
struct ChildProcess {
    UniqueHandle process;      // Windows: the process handle; POSIX: a pidfd of the keeper when available
    UniqueHandle thread;       // Windows: the main thread's handle; POSIX: unused
    UniqueHandle job;          // Windows: kill-on-close job that ends the child with the host
    UniqueHandle exit_report;  // POSIX: the child's own wait status, from the keeper
    long pid = 0;              // POSIX: the keeper's
    UniqueHandle stdin_write;
    UniqueHandle stdout_read;
    UniqueHandle stderr_read;
};

// Starts the child hidden, without a console or controlling terminal, with the host's
// environment unchanged and nothing inherited but its three pipe ends. The child is ended
// when the host ends, however that happens.
std::expected<ChildProcess, OsError> spawn(const LaunchOptions& options);

// Ends the child at once (exit code 1 on Windows, SIGKILL on POSIX) with everything it started.
// Does not wait for it.
std::expected<void, OsError> terminate(const ChildProcess& child);

// How a child ended: its exit code, or (POSIX) the signal that ended it.
struct ExitStatus {
    std::uint32_t code = 0;
    int signal = 0;  // 0 when the child exited by itself
};

// "3", "SIGKILL", "0xC0000005": the code as the platform's own tools show it.
std::string describe(const ExitStatus& status);

// A child's end, watched from a thread of its own. It holds its own handle on the process, so
// the ChildProcess record may be released (and the child ended) meanwhile.
struct ExitWatch {
    UniqueHandle process;  // Windows: a duplicate of the process handle; POSIX: a pidfd when available
    long pid = 0;
    UniqueHandle exit_report;  // POSIX: a duplicate of the child's
};
std::expected<ExitWatch, OsError> watch_exit(const ChildProcess& child);

// Blocks until the child has ended. On POSIX the child is not yet reaped, so its pid cannot be
// given to another process while the caller decides what the end means.
std::expected<ExitStatus, OsError> wait_for_exit(const ExitWatch& watch);

// Releases what is left of an ended child: POSIX reaps it, so no zombie stays behind.
void reap(ExitWatch watch);

// First thing in the program: what it relies on, whatever its parent left it. POSIX: SIGCHLD
// back to its default (ignored, the system reaps children at once, so no wait for them works)
// and no signal blocked; Windows: nothing to do.
void reset_inherited_signals();

// The command line Windows gives the child: the program always in double quotes, every
// argument quoted only when it is empty or has a space, tab or double quote.
std::wstring windows_command_line(const std::wstring& program, const std::vector<std::wstring>& arguments);

}  // namespace sys
