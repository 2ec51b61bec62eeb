// The Windows half of the system seam against real processes: node.exe started through real
// pipes, files opened by other handles, the clock and threads.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>

#include "system/file.hpp"
#include "system/paths.hpp"
#include "system/pipe.hpp"
#include "system/process.hpp"
#include "system/thread.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

HANDLE native(const sys::UniqueHandle& handle) { return reinterpret_cast<HANDLE>(handle.get()); }

std::string utf8(const fs::path& path) { return sys::path_text(path); }

// Everything the stream holds until it ends, or what came before the bound passed.
std::string read_all(const sys::UniqueHandle& pipe, std::chrono::seconds bound = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::string bytes;
    std::array<char, 4096> buffer;
    for (;;) {
        auto n = sys::read_some(pipe, buffer, deadline);
        if (!n || *n == 0) return bytes;
        bytes.append(buffer.data(), *n);
    }
}

std::string read_line(const sys::UniqueHandle& pipe, std::chrono::seconds bound = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::string bytes;
    char c;
    for (;;) {
        auto n = sys::read_some(pipe, std::span(&c, 1), deadline);
        if (!n || *n == 0 || c == '\n') return bytes;
        bytes += c;
    }
}

std::optional<DWORD> exit_code_after(const sys::UniqueHandle& process, DWORD milliseconds = 60'000) {
    if (::WaitForSingleObject(native(process), milliseconds) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    if (!::GetExitCodeProcess(native(process), &code)) return std::nullopt;
    return code;
}

// A folder of our own whose name has spaces and letters beyond ASCII.
class Folder : public ::testing::Test {
protected:
    void SetUp() override {
        root =
            fs::temp_directory_path() / fs::path(u8"rovarov seam \u00fc\u00e9 " +
                                                 std::u8string(reinterpret_cast<const char8_t*>(
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name())));
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    // node.exe and a fixture script, both below folders with spaces in their names.
    sys::LaunchOptions node_with(const char* fixture) {
        const auto node_dir = root / fs::path(u8"node map \u00eb");
        const auto app_dir = root / fs::path(u8"app map \u00ef");
        fs::create_directories(node_dir);
        fs::create_directories(app_dir);
        const auto node = node_dir / "node.exe";
        if (!fs::exists(node) && !::CreateHardLinkW(node.c_str(), fs::path(ROVAROV_NODE_RUNTIME).c_str(), nullptr))
            fs::copy_file(ROVAROV_NODE_RUNTIME, node);
        fs::copy_file(fs::path(ROVAROV_WINDOWS_FIXTURES) / fixture, app_dir / fixture,
                      fs::copy_options::overwrite_existing);
        return {node, {(app_dir / fixture).native()}, app_dir};
    }
    fs::path root;
};

using Spawn = Folder;

// linger.js says so on standard error once its script runs. Under Wine a node.exe ended before
// that, while its own start still makes its console, leaves its pipes open for good: the
// conhost.exe it was starting inherited them (kernelbase's AllocConsole starts it with every
// inheritable handle) and waits for a client that never comes (ended 200-240 ms after the start:
// 2 of 12 outputs still open 15 s later; ended once running, none).
bool running(const sys::ChildProcess& child) { return read_line(child.stderr_read) == "running"; }

TEST_F(Spawn, NodeStartsWithQuotedPathsWorkingFolderAndInheritedEnvironment) {
    ::SetEnvironmentVariableW(L"ROVAROV_PROBE", L"gedeeld \u00e9");
    const auto options = node_with("report.js");
    auto child = sys::spawn(options);
    ::SetEnvironmentVariableW(L"ROVAROV_PROBE", nullptr);
    ASSERT_TRUE(child) << sys::describe(child.error());
    EXPECT_GT(child->pid, 0);
    EXPECT_TRUE(child->process && child->thread && child->stdin_write && child->stdout_read && child->stderr_read);

    const auto report = read_line(child->stdout_read);
    const auto quoted = [](const std::string& text) {
        std::string out = "\"";
        for (char c : text) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
        return out + "\"";
    };
    EXPECT_NE(report.find("\"argv\":[" + quoted(utf8(options.arguments[0])) + "]"), std::string::npos) << report;
    EXPECT_NE(report.find("\"cwd\":" + quoted(utf8(options.working_directory))), std::string::npos) << report;
    EXPECT_NE(report.find("\"execPath\":" + quoted(utf8(options.program))), std::string::npos) << report;
    EXPECT_NE(report.find("\"probe\":\"gedeeld \xC3\xA9\""), std::string::npos)
        << "the environment is inherited: " << report;

    // Closing our end of its input lets the child end by itself; its output then ends too.
    child->stdin_write.reset();
    EXPECT_EQ(exit_code_after(child->process), 0u);
    EXPECT_EQ(read_all(child->stdout_read), "");
    EXPECT_EQ(read_all(child->stderr_read), "");
}

TEST_F(Spawn, TheHostsEndsAreNotInheritable) {
    auto child = sys::spawn(node_with("linger.js"));
    ASSERT_TRUE(child) << sys::describe(child.error());
    ASSERT_TRUE(running(*child)) << "linger.js never said it runs";
    for (const auto* end :
         {&child->stdin_write, &child->stdout_read, &child->stderr_read, &child->process, &child->thread}) {
        DWORD flags = 0;
        ASSERT_TRUE(::GetHandleInformation(native(*end), &flags));
        EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
    }
    // A second child started meanwhile holds none of the first one's pipe ends: once the
    // first has ended, its output ends although the second still runs.
    auto second = sys::spawn(node_with("linger.js"));
    ASSERT_TRUE(second) << sys::describe(second.error());
    ASSERT_TRUE(sys::terminate(*child));
    EXPECT_EQ(exit_code_after(child->process), 1u);
    std::array<char, 16> buffer;
    auto end = sys::read_some(child->stdout_read, buffer, std::chrono::steady_clock::now() + 60s);
    ASSERT_TRUE(end) << "timed out: the second child holds the first one's output";
    EXPECT_EQ(*end, 0u);
    ASSERT_TRUE(sys::terminate(*second));
}

// Another thread of the host (the web engine's) may hold an inheritable handle at the moment a
// child starts; the child gets the three ends of its own and nothing else: here, once the host
// closes its copy of such a pipe's write end, its read end ends while the child still runs.
TEST_F(Spawn, TheChildInheritsOnlyItsOwnEnds) {
    HANDLE read = nullptr, write = nullptr;
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    ASSERT_TRUE(::CreatePipe(&read, &write, &inheritable, 0));
    auto child = sys::spawn(node_with("linger.js"));
    ::CloseHandle(write);
    ASSERT_TRUE(child) << sys::describe(child.error());
    ASSERT_TRUE(running(*child)) << "linger.js never said it runs";
    const sys::UniqueHandle other(reinterpret_cast<sys::UniqueHandle::Native>(read));
    std::array<char, 16> buffer;
    auto end = sys::read_some(other, buffer, std::chrono::steady_clock::now() + 60s);
    ASSERT_TRUE(end) << "timed out: the child holds a pipe end that was not its own";
    EXPECT_EQ(*end, 0u);
    ASSERT_TRUE(sys::terminate(*child));
}

TEST_F(Spawn, TerminateEndsTheChildWithExitCodeOne) {
    auto child = sys::spawn(node_with("linger.js"));
    ASSERT_TRUE(child) << sys::describe(child.error());
    ASSERT_TRUE(sys::terminate(*child));
    EXPECT_EQ(exit_code_after(child->process), 1u);
    // Ending it again changes nothing (Windows refuses with ERROR_ACCESS_DENIED, Wine accepts).
    [[maybe_unused]] auto again = sys::terminate(*child);
    EXPECT_EQ(exit_code_after(child->process), 1u);
}

TEST_F(Spawn, ReleasingTheRecordLeavesTheChildRunning) {
    auto child = sys::spawn(node_with("linger.js"));
    ASSERT_TRUE(child) << sys::describe(child.error());
    // Said before the pipes close: a write to a closed one would end it.
    ASSERT_TRUE(running(*child)) << "linger.js never said it runs";
    HANDLE process = ::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                   static_cast<DWORD>(child->pid));
    ASSERT_TRUE(process);
    child = std::unexpected(sys::OsError{});  // the record and all its handles go
    EXPECT_EQ(::WaitForSingleObject(process, 2000), static_cast<DWORD>(WAIT_TIMEOUT)) << "the child must live on";
    ::TerminateProcess(process, 7);
    ::WaitForSingleObject(process, 60'000);
    ::CloseHandle(process);
}

TEST_F(Spawn, MissingProgramSaysWhy) {
    const auto options = node_with("report.js");
    const std::pair<fs::path, int> cases[] = {
        {fs::path(options.program).parent_path() / "missing.exe", ERROR_FILE_NOT_FOUND},  // node.exe removed
        {root / "missing" / "node.exe", ERROR_PATH_NOT_FOUND},                            // no resources folder
    };
    for (const auto& [program, code] : cases) {
        auto launch = options;
        launch.program = program;
        auto child = sys::spawn(launch);
        ASSERT_FALSE(child) << utf8(program);
        EXPECT_EQ(child.error().code, code);
        EXPECT_FALSE(child.error().message.empty());
        EXPECT_TRUE(sys::describe(child.error()).ends_with(" (os error " + std::to_string(code) + ")"))
            << sys::describe(child.error());
    }
}

// The server goes with the host however the host ends: here the host is killed outright.
TEST_F(Spawn, TheChildEndsWhenTheHostIsKilled) {
    const auto options = node_with("linger.js");
    auto parent = sys::spawn({fs::path(ROVAROV_JOB_PARENT), {options.program.native(), options.arguments[0]}, root});
    ASSERT_TRUE(parent) << sys::describe(parent.error());
    const auto line = read_line(parent->stdout_read);
    ASSERT_TRUE(line.starts_with("pid ")) << line;
    const DWORD pid = static_cast<DWORD>(std::stoul(line.substr(4)));
    HANDLE node = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, pid);
    ASSERT_TRUE(node) << "node runs";
    EXPECT_EQ(::WaitForSingleObject(node, 500), static_cast<DWORD>(WAIT_TIMEOUT));

    ASSERT_TRUE(sys::terminate(*parent));
    EXPECT_EQ(exit_code_after(parent->process), 1u);
    const DWORD waited = ::WaitForSingleObject(node, 60'000);
    EXPECT_EQ(waited, static_cast<DWORD>(WAIT_OBJECT_0)) << "node outlived the host";
    if (waited != WAIT_OBJECT_0) ::TerminateProcess(node, 9);
    ::CloseHandle(node);
}

TEST_F(Spawn, ReadingWithADeadline) {
    auto child = sys::spawn(node_with("linger.js"));
    ASSERT_TRUE(child) << sys::describe(child.error());
    ASSERT_TRUE(running(*child)) << "linger.js never said it runs";
    std::array<char, 16> buffer;
    // Nothing arrives: the wait ends at the deadline, not before.
    const auto start = std::chrono::steady_clock::now();
    auto silent = sys::read_some(child->stdout_read, buffer, start + 300ms);
    ASSERT_FALSE(silent);
    EXPECT_TRUE(silent.error().timed_out);
    EXPECT_GE(std::chrono::steady_clock::now(), start + 300ms);
    // The writer goes away: end of stream, with or without a deadline.
    ASSERT_TRUE(sys::terminate(*child));
    auto ended = sys::read_some(child->stdout_read, buffer, std::chrono::steady_clock::now() + 60s);
    ASSERT_TRUE(ended);
    EXPECT_EQ(*ended, 0u);
    auto ended_again = sys::read_some(child->stderr_read, buffer);
    ASSERT_TRUE(ended_again);
    EXPECT_EQ(*ended_again, 0u);
}

using File = Folder;

std::string contents(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

TEST_F(File, AppendsWhileAnotherHandleSharesTheFile) {
    const auto path = root / "startup.log";
    HANDLE other = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(other, "first\n", 6, &written, nullptr));
    ASSERT_TRUE(sys::append_to_file(path, "second\n"));
    // The other handle's position is its own; our line still landed at the end.
    ASSERT_TRUE(sys::append_to_file(path, "third\n"));
    ::CloseHandle(other);
    EXPECT_EQ(contents(path), "first\nsecond\nthird\n");
}

TEST_F(File, AnUnsharedHandleOrAFolderKeepsTheLineOut) {
    const auto path = root / "startup.log";
    HANDLE locked =
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(locked, INVALID_HANDLE_VALUE);
    auto refused = sys::append_to_file(path, "lost\n");
    ::CloseHandle(locked);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, ERROR_SHARING_VIOLATION);
    EXPECT_EQ(contents(path), "");

    fs::create_directories(root / "folder.log");
    EXPECT_FALSE(sys::append_to_file(root / "folder.log", "lost\n"));
}

TEST_F(File, MakesEveryMissingFolder) {
    const auto deep = root / "a" / "b c" / "c";
    ASSERT_TRUE(sys::create_directories(deep));
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_TRUE(sys::create_directories(deep)) << "a folder that exists is success";
    EXPECT_TRUE(sys::create_directories(sys::Path(deep) / "d")) << "after a separator too";

    ASSERT_TRUE(sys::append_to_file(root / "file", "x"));
    EXPECT_FALSE(sys::create_directories(root / "file")) << "a file in the way";
    EXPECT_FALSE(sys::create_directories(root / "file" / "below"));
    EXPECT_FALSE(fs::exists(root / "file" / "below"));
}

TEST(Clock, IsTheSystemTimeAsFiletime) {
    FILETIME before{}, after{};
    ::GetSystemTimeAsFileTime(&before);
    const auto now = sys::filetime_now();
    ::GetSystemTimeAsFileTime(&after);
    const auto count = [](FILETIME t) {
        return static_cast<std::int64_t>(std::uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime);
    };
    EXPECT_GE(now, count(before));
    EXPECT_LE(now, count(after) + 10'000'000) << "within a second of the coarse clock";
}

TEST(Thread, RunsOnAStackOfTheGivenSize) {
    ULONG_PTR low = 0, high = 0;
    bool ran = false;
    ASSERT_TRUE(sys::run_on_thread(8 * 1024 * 1024, [&] {
        ::GetCurrentThreadStackLimits(&low, &high);
        // Deeper than the main thread's 1 MiB would allow.
        volatile char deep[4 * 1024 * 1024];
        deep[0] = 1;
        deep[sizeof deep - 1] = 1;
        ran = deep[0] == 1;
    }));
    EXPECT_TRUE(ran);
    EXPECT_GE(high - low, 8u * 1024 * 1024);
}

TEST(Errors, SystemTextWithoutLineBreak) {
    for (int code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_BROKEN_PIPE}) {
        const auto error = sys::os_error(code);
        EXPECT_EQ(error.code, code);
        EXPECT_FALSE(error.message.empty()) << code;
        EXPECT_FALSE(error.message.ends_with('\n') || error.message.ends_with('\r')) << error.message;
        EXPECT_EQ(sys::describe(error), error.message + " (os error " + std::to_string(code) + ")");
    }
    ::SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(sys::last_os_error().code, ERROR_ACCESS_DENIED);
}

TEST(Paths, TextAndNames) {
    const std::pair<std::wstring, std::string> texts[] = {
        {L"C:\\Program Files\\Rovarov TV", "C:\\Program Files\\Rovarov TV"},
        {L"C:\\gebruikers\\\u00e9\u00eb", "C:\\gebruikers\\\xC3\xA9\xC3\xAB"},
        {L"\\\\?\\C:\\x\U0001F4FA", "\\\\?\\C:\\x\xF0\x9F\x93\xBA"},
        {std::wstring(L"a") + wchar_t(0xD800) + L"b",
         "a\xEF\xBF\xBD"
         "b"},                                                                             // lone high surrogate
        {std::wstring(L"a") + wchar_t(0xDC00), "a\xEF\xBF\xBD"},                           // lone low surrogate
        {std::wstring(1, wchar_t(0xDC00)) + wchar_t(0xD800), "\xEF\xBF\xBD\xEF\xBF\xBD"},  // reversed pair
    };
    for (const auto& [wide, text] : texts) EXPECT_EQ(sys::path_text(fs::path(wide)), text);
    EXPECT_EQ(sys::executable_file_name("node"), sys::Path(std::wstring(L"node.exe")));

    auto dir = sys::executable_dir();
    ASSERT_TRUE(dir) << sys::describe(dir.error());
    wchar_t self[MAX_PATH];
    ASSERT_GT(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    EXPECT_EQ(*dir, sys::Path(fs::path(self).parent_path()));
}

TEST(Handles, ResetClosesAndIgnoresTheInvalidValues) {
    HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(event);
    sys::UniqueHandle owner(reinterpret_cast<sys::UniqueHandle::Native>(event));
    owner.reset();
    DWORD flags = 0;
    EXPECT_FALSE(::GetHandleInformation(event, &flags)) << "closed";
    sys::UniqueHandle none;
    none.reset(0);
    EXPECT_FALSE(none) << "NULL is no handle";
    none.reset(-1);
    EXPECT_FALSE(none);
}

}  // namespace
