#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <iterator>
#include <span>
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

// Every pipe of a start: the child's standard streams, and from the keeper a failed start's
// errno (report), the host's life (lifeline) and the child's exit status (exit_report).
struct Pipes {
    PipePair in, out, err, report, lifeline, exit_report;
};

std::expected<Pipes, OsError> make_pipes() {
    Pipes pipes;
    for (PipePair* pair : {&pipes.in, &pipes.out, &pipes.err, &pipes.report, &pipes.lifeline, &pipes.exit_report}) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(last_os_error());
        *pair = PipePair{UniqueHandle(fds[0]), UniqueHandle(fds[1])};
    }
    return pipes;
}

int fd(const UniqueHandle& handle) { return static_cast<int>(handle.get()); }

// What the keeper and the child need, made before the fork: after it only async-signal-safe
// calls may run, so nothing is allocated or formatted there.
struct Launch {
    const LaunchOptions* options;
    char* const* argv;
    const PipePair *in, *out, *err;
    int report;       // errno of a failed start; closed by exec on success
    int lifeline;     // the read end
    int exit_report;  // the write end
    bool own_user_namespace;
    char uid_map[32], gid_map[32];  // "<id> <id> 1": the host's own ids, the same inside
};

[[noreturn]] void fail(int report) {
    const int code = errno;
    [[maybe_unused]] auto ignored = ::write(report, &code, sizeof code);
    ::_exit(127);
}

bool write_file(const char* path, const char* text) {
    const int file = ::open(path, O_WRONLY | O_CLOEXEC);
    if (file < 0) return false;
    const ssize_t length = static_cast<ssize_t>(std::strlen(text));
    const bool written = ::write(file, text, static_cast<std::size_t>(length)) == length;
    ::close(file);
    return written;
}

// The child itself, forked by the keeper.
[[noreturn]] void exec_child(const Launch& launch, pid_t keeper) {
    // It must not outlive its keeper either; the check closes the race with a keeper that ended
    // before the request took effect.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(launch.report);
    if (::getppid() != keeper) ::_exit(1);
    if (::dup2(fd(launch.in->read), 0) < 0 || ::dup2(fd(launch.out->write), 1) < 0 ||
        ::dup2(fd(launch.err->write), 2) < 0)
        fail(launch.report);
    ::syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */);
    const auto& options = *launch.options;
    if (!options.working_directory.empty() && ::chdir(options.working_directory.c_str()) != 0) fail(launch.report);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(options.program.c_str(), launch.argv, environ);
    fail(launch.report);
}

// Closes every descriptor from `first` on but the ones kept (in ascending order).
void close_all_but(int first, std::span<const int> kept) {
    for (int keep : kept) {
        if (keep > first) ::syscall(SYS_close_range, static_cast<unsigned>(first), static_cast<unsigned>(keep - 1), 0U);
        first = keep + 1;
    }
    ::syscall(SYS_close_range, static_cast<unsigned>(first), ~0U, 0U);
}

// Without a namespace of its own, the keeper is a subreaper: every process below it that loses
// its parent becomes its child. Killing its children until none is left ends them all; a
// killed process cannot start another.
void end_every_descendant() {
    char path[64] = "/proc/self/task/";
    char* at = path + std::strlen(path);
    char digits[16];
    int count = 0;
    for (long pid = ::getpid(); pid > 0 || count == 0; pid /= 10) digits[count++] = static_cast<char>('0' + pid % 10);
    while (count > 0) *at++ = digits[--count];
    std::strcpy(at, "/children");  // proc(5): the task's children, as pids separated by spaces
    for (;;) {
        if (const int list = ::open(path, O_RDONLY | O_CLOEXEC); list >= 0) {
            char buffer[4096];
            long pid = 0;
            bool in_number = false;
            for (ssize_t n; (n = ::read(list, buffer, sizeof buffer)) > 0;)
                for (ssize_t i = 0; i < n; ++i) {
                    if (buffer[i] >= '0' && buffer[i] <= '9') {
                        pid = pid * 10 + (buffer[i] - '0');
                        in_number = true;
                    } else if (in_number) {
                        ::kill(static_cast<pid_t>(pid), SIGKILL);
                        pid = 0;
                        in_number = false;
                    }
                }
            if (in_number) ::kill(static_cast<pid_t>(pid), SIGKILL);
            ::close(list);
        }
        // A reaped child's own children are this process's by then (the kernel reparents them
        // before the parent can be waited for).
        if (::waitpid(-1, nullptr, 0) < 0 && errno == ECHILD) return;
    }
}

// The keeper: a forked copy of the host, started with every signal blocked.
[[noreturn]] void run_keeper(const Launch& launch, bool isolated) {
    // Nothing of the host's signal handling belongs here, nor what the host's parent ignored.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &standard, nullptr);
    if (launch.own_user_namespace) {
        // user_namespaces(7): an unprivileged process maps its own ids only, and only after
        // giving up setgroups.
        if (!write_file("/proc/self/setgroups", "deny") || !write_file("/proc/self/uid_map", launch.uid_map) ||
            !write_file("/proc/self/gid_map", launch.gid_map))
            fail(launch.report);
    }
    if (!isolated && ::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) fail(launch.report);
    ::setsid();  // no controlling terminal, for the keeper and the child
    sigset_t wanted;
    sigemptyset(&wanted);
    sigaddset(&wanted, SIGCHLD);
    sigaddset(&wanted, SIGTERM);
    const int signals = ::signalfd(-1, &wanted, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signals < 0) fail(launch.report);
    const pid_t keeper = ::getpid();
    // Not glibc's fork(): it takes malloc's locks first, and the keeper is a raw clone of a host
    // whose other threads may have held one of them then; its copy is never released, and the
    // keeper would wait for it for good. The child runs only async-signal-safe calls until exec.
    const pid_t child = static_cast<pid_t>(::syscall(SYS_clone, SIGCHLD, nullptr, nullptr, nullptr, 0UL));
    if (child < 0) fail(launch.report);
    if (child == 0) exec_child(launch, keeper);

    // Of the host's descriptors the keeper keeps only its own two; its standard streams go
    // nowhere, so that it holds no caller's pipe open.
    if (const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC); null >= 0) {
        ::dup2(null, 0), ::dup2(null, 1), ::dup2(null, 2);
        if (null > 2) ::close(null);
    }
    int kept[] = {launch.lifeline, launch.exit_report, signals};
    std::sort(std::begin(kept), std::end(kept));
    close_all_but(3, kept);

    int status = 0;
    bool child_ended = false;
    while (!child_ended) {
        pollfd entries[2] = {{launch.lifeline, POLLIN, 0}, {signals, POLLIN, 0}};
        if (::poll(entries, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (entries[0].revents != 0) break;  // the host has ended, or let go of the child
        signalfd_siginfo info;
        bool asked_to_end = false;
        while (::read(signals, &info, sizeof info) == sizeof info)
            if (info.ssi_signo == SIGTERM) asked_to_end = true;
        for (pid_t ended; (ended = ::waitpid(-1, &status, WNOHANG)) > 0;)
            if (ended == child) child_ended = true;
        if (asked_to_end) break;
    }
    if (!child_ended) {
        ::kill(child, SIGKILL);
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    [[maybe_unused]] auto reported = ::write(launch.exit_report, &status, sizeof status);
    // As init of its namespace its end ends every process left in it, and the kernel waits for
    // them all before anyone sees the keeper's end (pid_namespaces(7)).
    if (!isolated) end_every_descendant();
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

// Starts the keeper: in a PID namespace of its own (directly with the privilege for it, else
// inside a user namespace of its own), or, where the system allows neither, as a subreaper.
// Every signal is blocked around the fork, so that no handler of the host's runs in the copy.
pid_t start_keeper(Launch& launch, bool& isolated) {
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    pid_t pid = -1;
    const bool namespaces = launch.options->own_pid_namespace;
    for (const unsigned long flags : {0UL + CLONE_NEWPID, 0UL + (CLONE_NEWUSER | CLONE_NEWPID), 0UL}) {
        if (!namespaces && flags != 0) continue;
        launch.own_user_namespace = (flags & CLONE_NEWUSER) != 0;
        isolated = (flags & CLONE_NEWPID) != 0;
        // Like fork(), with the new namespaces: clone(2) with no stack of its own.
        pid = static_cast<pid_t>(::syscall(SYS_clone, flags | SIGCHLD, nullptr, nullptr, nullptr, 0UL));
        if (pid == 0) run_keeper(launch, isolated);
        if (pid > 0 || (errno != EPERM && errno != EINVAL && errno != ENOSPC && errno != EUSERS)) break;
    }
    const int error = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return pid;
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
    auto pipes = make_pipes();
    if (!pipes) return std::unexpected(pipes.error());
    auto& [in, out, err, report, lifeline, exit_report] = *pipes;

    std::vector<std::string> strings{options.program.native()};
    strings.insert(strings.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv;
    for (auto& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    Launch launch{&options,          argv.data(),           &in,   &out, &err, fd(report.write),
                  fd(lifeline.read), fd(exit_report.write), false, {},   {}};
    std::snprintf(launch.uid_map, sizeof launch.uid_map, "%u %u 1", ::geteuid(), ::geteuid());
    std::snprintf(launch.gid_map, sizeof launch.gid_map, "%u %u 1", ::getegid(), ::getegid());
    bool isolated = false;
    const pid_t pid = start_keeper(launch, isolated);
    if (pid < 0) return std::unexpected(last_os_error());

    // The child's ends are its own now; ours close whatever happens next.
    in.read.reset();
    out.write.reset();
    err.write.reset();
    report.write.reset();
    lifeline.read.reset();
    exit_report.write.reset();

    // The report pipe ends once the child has started its program (exec closed it) and the
    // keeper has let go of its own end.
    int code = 0;
    ssize_t n;
    do n = ::read(fd(report.read), &code, sizeof code);
    while (n < 0 && errno == EINTR);
    if (n == sizeof code) {
        lifeline.write.reset();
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
    // The lifeline stays open as long as the host runs, whatever becomes of this record
    // (releasing it never ends the child): only the host's own end closes it.
    [[maybe_unused]] const auto held = lifeline.write.release();
    child.exit_report = std::move(exit_report.read);
    child.stdin_write = std::move(in.write);
    child.stdout_read = std::move(out.read);
    child.stderr_read = std::move(err.read);
    return child;
}

std::expected<void, OsError> terminate(const ChildProcess& child) {
    // The keeper ends the child with SIGKILL, and with it everything the child started. The pidfd
    // cannot name a recycled pid.
    const long rc = child.process
                        ? ::syscall(SYS_pidfd_send_signal, static_cast<int>(child.process.get()), SIGTERM, nullptr, 0U)
                        : ::kill(static_cast<pid_t>(child.pid), SIGTERM);
    if (rc != 0) return std::unexpected(last_os_error());
    return {};
}

void reset_inherited_signals() {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    ::sigaction(SIGCHLD, &standard, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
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
    if (child.exit_report) {
        const int copy = ::fcntl(static_cast<int>(child.exit_report.get()), F_DUPFD_CLOEXEC, 0);
        if (copy < 0) return std::unexpected(last_os_error());
        watch.exit_report.reset(copy);
    }
    return watch;
}

std::expected<ExitStatus, OsError> wait_for_exit(const ExitWatch& watch) {
    // How the child itself ended, as its keeper saw it, read first: the keeper writes it before it
    // ends, and the read needs no wait for the process, which fails for good (ECHILD) once
    // anything else of the host has reaped the keeper or SIGCHLD is ignored meanwhile. Without
    // it (the keeper was killed) the keeper's own end.
    int status = 0;
    ssize_t n = -1;
    if (watch.exit_report) do
            n = ::read(static_cast<int>(watch.exit_report.get()), &status, sizeof status);
        while (n < 0 && errno == EINTR);
    // Then the keeper's end, so that the child's helpers have ended too when this returns.
    siginfo_t info{};
    const bool waited = wait_quietly(watch, info, WEXITED | WNOWAIT) == 0;
    if (n == sizeof status) {
        if (WIFEXITED(status)) return ExitStatus{static_cast<std::uint32_t>(WEXITSTATUS(status)), 0};
        return ExitStatus{0, WTERMSIG(status)};
    }
    if (!waited) return std::unexpected(last_os_error());
    if (info.si_code == CLD_EXITED) return ExitStatus{static_cast<std::uint32_t>(info.si_status), 0};
    return ExitStatus{0, info.si_status};
}

void reap(ExitWatch watch) {
    siginfo_t info{};
    [[maybe_unused]] const int rc = wait_quietly(watch, info, WEXITED);
}

}  // namespace sys
