#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "system/process.hpp"
#include "system/utf8.hpp"

extern char** environ;

namespace sys {
namespace {

struct PipePair {
    UniqueHandle read, write;
};

std::expected<PipePair, OsError> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(last_os_error());
    return PipePair{UniqueHandle(fds[0]), UniqueHandle(fds[1])};
}

int fd(const UniqueHandle& handle) { return static_cast<int>(handle.get()); }

// Between fork and exec only async-signal-safe calls. Reports a failure as errno on the
// report pipe, which exec closes on success.
[[noreturn]] void exec_child(const LaunchOptions& options, char* const* argv, pid_t parent, const PipePair& in,
                             const PipePair& out, const PipePair& err, int report) {
    auto fail = [report] {
        const int code = errno;
        [[maybe_unused]] auto ignored = ::write(report, &code, sizeof code);
        ::_exit(127);
    };
    // The server must not outlive the host; the check closes the race with a parent that died
    // before the request took effect.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail();
    if (::getppid() != parent) ::_exit(1);
    ::setsid();  // no controlling terminal
    if (::dup2(fd(in.read), 0) < 0 || ::dup2(fd(out.write), 1) < 0 || ::dup2(fd(err.write), 2) < 0) fail();
    ::syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */);
    if (!options.working_directory.empty() && ::chdir(options.working_directory.c_str()) != 0) fail();
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(options.program.c_str(), argv, environ);
    fail();
    ::_exit(127);
}

// waitid's id type for a pidfd (Linux 5.4, <linux/wait.h>); glibc 2.36 does not name it.
constexpr auto by_pidfd = static_cast<idtype_t>(3);

int wait_quietly(const ExitWatch& watch, siginfo_t& info, int options) {
    for (;;) {
        const int rc = watch.process ? ::waitid(by_pidfd, static_cast<id_t>(watch.process.get()), &info, options)
                                     : ::waitid(P_PID, static_cast<id_t>(watch.pid), &info, options);
        if (rc == 0 || errno != EINTR) return rc;
    }
}

}  // namespace

NativeString native_string(std::string_view utf8) { return NativeString(utf8); }

TextPathArgument text_path_argument(const Path& path, const Path& working_directory) {
    const std::filesystem::path file = path;
    const auto name = file.filename();
    if (is_valid_utf8(file.native()) || file.parent_path() != std::filesystem::path(working_directory) ||
        !is_valid_utf8(name.native()))
        return {file.native(), false};
    // proc(5): /proc/self/cwd is a link to the process's working folder.
    return {"/proc/self/cwd/" + name.native(), true};
}

std::expected<ChildProcess, OsError> spawn(const LaunchOptions& options) {
    auto in = make_pipe();
    if (!in) return std::unexpected(in.error());
    auto out = make_pipe();
    if (!out) return std::unexpected(out.error());
    auto err = make_pipe();
    if (!err) return std::unexpected(err.error());
    auto report = make_pipe();
    if (!report) return std::unexpected(report.error());

    std::vector<std::string> strings{options.program.native()};
    strings.insert(strings.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv;
    for (auto& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) return std::unexpected(last_os_error());
    if (pid == 0) exec_child(options, argv.data(), parent, *in, *out, *err, fd(report->write));

    // The child's ends are its own now; ours close whatever happens next.
    in->read.reset();
    out->write.reset();
    err->write.reset();
    report->write.reset();

    int code = 0;
    ssize_t n;
    do n = ::read(fd(report->read), &code, sizeof code);
    while (n < 0 && errno == EINTR);
    if (n == sizeof code) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return std::unexpected(os_error(code));
    }

    ChildProcess child;
    child.pid = pid;
    const long pidfd = ::syscall(SYS_pidfd_open, pid, 0);
    if (pidfd >= 0) {
        child.process.reset(pidfd);
        ::fcntl(static_cast<int>(pidfd), F_SETFD, FD_CLOEXEC);
    }
    child.stdin_write = std::move(in->write);
    child.stdout_read = std::move(out->read);
    child.stderr_read = std::move(err->read);
    return child;
}

std::expected<void, OsError> terminate(const ChildProcess& child) {
    // The pidfd cannot name a recycled pid.
    const long rc = child.process ? ::syscall(SYS_pidfd_send_signal, static_cast<int>(child.process.get()), SIGKILL,
                                              nullptr, 0U)
                                  : ::kill(static_cast<pid_t>(child.pid), SIGKILL);
    if (rc != 0) return std::unexpected(last_os_error());
    return {};
}

std::string describe(const ExitStatus& status) {
    if (status.signal == 0) return std::to_string(status.code);
    if (const char* name = ::sigabbrev_np(status.signal)) return std::string("SIG") + name;
    return "signal " + std::to_string(status.signal);
}

std::expected<ExitWatch, OsError> watch_exit(const ChildProcess& child) {
    ExitWatch watch;
    watch.pid = child.pid;
    if (child.process) {
        const int copy = ::fcntl(static_cast<int>(child.process.get()), F_DUPFD_CLOEXEC, 0);
        if (copy < 0) return std::unexpected(last_os_error());
        watch.process.reset(copy);
    }
    return watch;
}

std::expected<ExitStatus, OsError> wait_for_exit(const ExitWatch& watch) {
    siginfo_t info{};
    if (wait_quietly(watch, info, WEXITED | WNOWAIT) != 0) return std::unexpected(last_os_error());
    if (info.si_code == CLD_EXITED) return ExitStatus{static_cast<std::uint32_t>(info.si_status), 0};
    return ExitStatus{0, info.si_status};
}

void reap(ExitWatch watch) {
    siginfo_t info{};
    [[maybe_unused]] const int rc = wait_quietly(watch, info, WEXITED);
}

}  // namespace sys
