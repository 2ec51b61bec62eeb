#include <windows.h>

#include <memory>
#include <type_traits>
#include <vector>

#include "system/process.hpp"
#include "system/windows_text.hpp"

namespace sys {
namespace {

HANDLE native(const UniqueHandle& handle) { return reinterpret_cast<HANDLE>(handle.get()); }
// Windows reports failure with NULL from some calls and INVALID_HANDLE_VALUE from others.
UniqueHandle own(HANDLE handle) {
    return handle ? UniqueHandle(reinterpret_cast<UniqueHandle::Native>(handle)) : UniqueHandle();
}

struct Pipe {
    UniqueHandle child_end, host_end;
};

// Both ends start non-inheritable; only the child's end is then opened to inheritance, so the
// host's end can never reach a child.
std::expected<Pipe, OsError> make_pipe(bool child_reads) {
    HANDLE read = nullptr, write = nullptr;
    if (!::CreatePipe(&read, &write, nullptr, 0)) return std::unexpected(last_os_error());
    Pipe pipe = child_reads ? Pipe{own(read), own(write)} : Pipe{own(write), own(read)};
    if (!::SetHandleInformation(native(pipe.child_end), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
        return std::unexpected(last_os_error());
    return pipe;
}

// One kill-on-close job for every child of this process. Its handle is deliberately never
// closed: Windows closes it when the host ends, however it ends (crash and TerminateProcess
// included), and that ends the children. A job per child, owned by the child's record, would
// kill a server that a failed handshake must leave running as soon as the record is released.
HANDLE children_job() {
    static const HANDLE job = [] {
        HANDLE created = ::CreateJobObjectW(nullptr, nullptr);  // not inheritable
        if (!created) return HANDLE{};
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!::SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
            ::CloseHandle(created);
            return HANDLE{};
        }
        return created;
    }();
    return job;
}

}  // namespace

NativeString native_string(std::string_view utf8) { return windows::wide_from_utf8(utf8); }

// Windows hands arguments over as UTF-16, which Node.js reads as it is.
TextPathArgument text_path_argument(const Path& file, const Path&) { return {file.native(), false}; }

std::expected<ChildProcess, OsError> spawn(const LaunchOptions& options) {
    auto in = make_pipe(true);
    if (!in) return std::unexpected(in.error());
    auto out = make_pipe(false);
    if (!out) return std::unexpected(out.error());
    auto err = make_pipe(false);
    if (!err) return std::unexpected(err.error());

    std::wstring command_line = windows_command_line(options.program.native(), options.arguments);

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = native(in->child_end);
    startup.StartupInfo.hStdOutput = native(out->child_end);
    startup.StartupInfo.hStdError = native(err->child_end);

    // The child inherits these three ends and nothing else: with bInheritHandles alone it got
    // every inheritable handle of the host at that moment, such as a pipe end the web engine's
    // threads were handing to a process of their own (PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
    // UpdateProcThreadAttribute's documentation). The other way round, a process the engine starts
    // meanwhile without such a list can still take these three while they are inheritable.
    HANDLE inherited[] = {startup.StartupInfo.hStdInput, startup.StartupInfo.hStdOutput, startup.StartupInfo.hStdError};
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> storage(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return std::unexpected(last_os_error());
    const std::unique_ptr<std::remove_pointer_t<LPPROC_THREAD_ATTRIBUTE_LIST>,
                          decltype(&::DeleteProcThreadAttributeList)>
        list(attributes, &::DeleteProcThreadAttributeList);
    if (!::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited,
                                     nullptr, nullptr))
        return std::unexpected(last_os_error());
    startup.lpAttributeList = attributes;

    PROCESS_INFORMATION info{};
    const std::wstring& directory = options.working_directory.native();
    const BOOL created =
        ::CreateProcessW(options.program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                         CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                         directory.empty() ? nullptr : directory.c_str(), &startup.StartupInfo, &info);
    const OsError failure = created ? OsError{} : last_os_error();
    in->child_end.reset();
    out->child_end.reset();
    err->child_end.reset();
    if (!created) return std::unexpected(failure);

    ChildProcess child;
    child.process = own(info.hProcess);
    child.thread = own(info.hThread);
    child.pid = static_cast<long>(info.dwProcessId);
    // The child runs before it joins the job; node starts no process of its own that early.
    // Without a job (it cannot be made, or Windows refuses the assignment) the child still
    // runs; the server also ends when its standard input closes.
    if (HANDLE job = children_job(); job && ::AssignProcessToJobObject(job, info.hProcess)) {
        HANDLE copy = nullptr;
        // The record's own handle on the job; closing it never closes the job.
        if (::DuplicateHandle(::GetCurrentProcess(), job, ::GetCurrentProcess(), &copy, 0, FALSE,
                              DUPLICATE_SAME_ACCESS))
            child.job = own(copy);
    }
    child.stdin_write = std::move(in->host_end);
    child.stdout_read = std::move(out->host_end);
    child.stderr_read = std::move(err->host_end);
    return child;
}

std::expected<void, OsError> terminate(const ChildProcess& child) {
    if (!::TerminateProcess(native(child.process), 1)) return std::unexpected(last_os_error());
    return {};
}

// Windows gives a new process no signal dispositions of its parent's.
void reset_inherited_signals() {}

std::string describe(const ExitStatus& status) {
    // Exception and other NTSTATUS error codes (0xC0000005) are read in hexadecimal.
    if (status.code >= 0xC0000000u) return windows::hex_code(status.code);
    return std::to_string(status.code);
}

std::expected<ExitWatch, OsError> watch_exit(const ChildProcess& child) {
    HANDLE copy = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), native(child.process), ::GetCurrentProcess(), &copy,
                           SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, 0))
        return std::unexpected(last_os_error());
    return ExitWatch{own(copy), child.pid};
}

std::expected<ExitStatus, OsError> wait_for_exit(const ExitWatch& watch) {
    if (::WaitForSingleObject(native(watch.process), INFINITE) != WAIT_OBJECT_0)
        return std::unexpected(last_os_error());
    DWORD code = 0;
    if (!::GetExitCodeProcess(native(watch.process), &code)) return std::unexpected(last_os_error());
    return ExitStatus{code, 0};
}

// Windows keeps nothing of an ended process but the handle, which the watch closes.
void reap(ExitWatch) {}

}  // namespace sys
