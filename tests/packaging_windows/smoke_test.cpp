// The shipped installer end to end, as a user meets it: installs it silently into a temporary
// folder, starts the installed program, waits for the start-up log's port line, checks that the
// web engine asked the server for /tv/ and that the window shows the interface (not white, not
// blank), closes the window as a user would, checks the exit status and that nothing from the
// folder is left running, and uninstalls again. The same program runs under Wine against the
// test engine and on Windows against the installed WebView2 runtime.
//   rovarov-smoke-test.exe <setup.exe> [<installation folder>]
// Prints one line per step; exit status 0 when every step passed.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "system/paths.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous bounds for a cold machine; the waits end as soon as the thing happened.
constexpr auto install_bound = 300s;
constexpr auto start_bound = 180s;
constexpr auto close_bound = 60s;

class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }
    ~Handle() {
        if (handle_) ::CloseHandle(handle_);
    }
    [[nodiscard]] HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    HANDLE handle_ = nullptr;
};

int failures = 0;

void report(bool ok, const std::string& what, const std::string& detail = {}) {
    std::printf("%s: %s%s%s\n", ok ? "ok" : "FAIL", what.c_str(), detail.empty() ? "" : ": ", detail.c_str());
    std::fflush(stdout);
    if (!ok) ++failures;
}

std::string seconds_since(Clock::time_point start) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", std::chrono::duration<double>(Clock::now() - start).count());
    return text;
}

// Polls until done() or the bound passes.
bool eventually(const std::function<bool()>& done, std::chrono::seconds bound) {
    const auto deadline = Clock::now() + bound;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

std::string contents(const fs::path& path, std::uintmax_t from = 0) {
    std::ifstream file(path, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(from));
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// Started through the shell, so an installer that asks for elevation gets it.
Handle start(const fs::path& file, const std::wstring& parameters) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpFile = file.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!::ShellExecuteExW(&info)) return Handle();
    return Handle(info.hProcess);
}

std::optional<DWORD> exit_code(const Handle& process, std::chrono::seconds bound) {
    if (!process || ::WaitForSingleObject(process.get(), static_cast<DWORD>(bound.count() * 1000)) != WAIT_OBJECT_0)
        return std::nullopt;
    DWORD code = 0;
    ::GetExitCodeProcess(process.get(), &code);
    return code;
}

std::string status_text(const std::optional<DWORD>& code) {
    return code ? "exit status " + std::to_string(*code) : std::string("did not end in time");
}

fs::path known_folder(REFKNOWNFOLDERID id) {
    PWSTR folder = nullptr;
    ::SHGetKnownFolderPath(id, 0, nullptr, &folder);
    fs::path path(folder ? folder : L"");
    ::CoTaskMemFree(folder);
    return path;
}

std::wstring lower(std::wstring text) {
    ::CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

// Every running process whose executable lies in the folder.
std::vector<std::wstring> processes_in(const fs::path& folder) {
    std::vector<std::wstring> found;
    const std::wstring prefix = lower(folder.wstring() + L"\\");
    Handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (snapshot.get() == INVALID_HANDLE_VALUE) return found;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
        Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
        wchar_t image[MAX_PATH * 2];
        DWORD size = MAX_PATH * 2;
        if (process && ::QueryFullProcessImageNameW(process.get(), 0, image, &size) &&
            lower(std::wstring(image, size)).starts_with(prefix))
            found.emplace_back(image, size);
    }
    return found;
}

HWND window_of(DWORD pid, const std::wstring& title) {
    struct Search {
        DWORD pid;
        const std::wstring& title;
        HWND found = nullptr;
    } search{pid, title};
    ::EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* search = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            wchar_t text[256] = {};
            ::GetWindowTextW(window, text, 256);
            if (owner != search->pid || !::IsWindowVisible(window) || search->title != text) return TRUE;
            search->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

struct Pixels {
    std::size_t total = 0, white = 0, off_dominant = 0;
};

// The client area's pixels as the screen shows them, or as the window draws itself when asked
// (PrintWindow with PW_RENDERFULLCONTENT, which includes composed web content on Windows).
std::optional<Pixels> capture(HWND window, bool from_screen) {
    RECT client;
    if (!::GetClientRect(window, &client) || client.right <= 0 || client.bottom <= 0) return std::nullopt;
    const int width = client.right, height = client.bottom;
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = width;
    format.bmiHeader.biHeight = -height;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateDIBSection(screen, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    bool ok = false;
    if (from_screen) {
        POINT origin{0, 0};
        ::ClientToScreen(window, &origin);
        ok = ::BitBlt(memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY) != 0;
    } else {
        constexpr UINT client_only = 0x1 /* PW_CLIENTONLY */, full_content = 0x2 /* PW_RENDERFULLCONTENT */;
        ok = ::PrintWindow(window, memory, client_only | full_content) != 0;
    }
    std::optional<Pixels> result;
    if (ok && bits) {
        const auto* pixel = static_cast<const std::uint32_t*>(bits);
        Pixels counts;
        counts.total = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        // The most common colour, from a coarse histogram (4 bits a channel).
        std::vector<std::size_t> histogram(4096);
        auto bucket = [](std::uint32_t p) { return ((p >> 12) & 0xF00) | ((p >> 8) & 0xF0) | ((p >> 4) & 0xF); };
        for (std::size_t i = 0; i < counts.total; ++i) {
            const std::uint32_t p = pixel[i];
            if ((p & 0xF0F0F0) == 0xF0F0F0) ++counts.white;
            ++histogram[bucket(p)];
        }
        std::size_t dominant = 0;
        for (std::size_t b = 1; b < histogram.size(); ++b)
            if (histogram[b] > histogram[dominant]) dominant = b;
        counts.off_dominant = counts.total - histogram[dominant];
        result = counts;
    }
    ::SelectObject(memory, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    return result;
}

// Mostly not white (no blank or error page), and with content: a share of pixels away from the
// dominant background (text, tiles), so a frame of one colour does not pass.
bool shows_interface(const Pixels& pixels) {
    return pixels.total > 0 && pixels.white * 2 < pixels.total && pixels.off_dominant * 1000 >= pixels.total;
}

std::string describe(const std::optional<Pixels>& pixels) {
    if (!pixels) return "no capture";
    return std::to_string(pixels->total) + " pixels, " + std::to_string(pixels->white) + " white, " +
           std::to_string(pixels->off_dominant) + " off the background";
}

int run(const fs::path& setup, const fs::path& folder) {
    const fs::path work = fs::temp_directory_path() / ("rovarov smoke work " + std::to_string(::GetCurrentProcessId()));
    std::error_code ignored;
    fs::remove_all(work, ignored);
    fs::create_directories(work);
    const fs::path requests = work / "requests.log";
    const fs::path log = known_folder(FOLDERID_LocalAppData) / ROVAROV_IDENTIFIER / "startup.log";
    const std::wstring product = L"" ROVAROV_PRODUCT_NAME;

    // 1. Install: /D= comes last and unquoted, as NSIS wants it.
    auto started = Clock::now();
    auto status = exit_code(start(setup, L"/S /D=" + folder.wstring()), install_bound);
    report(status == 0, "silent install into " + sys::path_text(folder),
           status_text(status) + ", " + seconds_since(started));
    const fs::path program = folder / ROVAROV_EXE;
    report(fs::is_regular_file(program), "the program is installed", sys::path_text(program));
    if (failures) return 1;

    // 2. Start it as the Start menu would, with the server's request log switched on.
    std::error_code size_error;
    const std::uintmax_t log_start = fs::exists(log) ? fs::file_size(log, size_error) : 0;
    ::SetEnvironmentVariableW(L"ROVAROV_TV_REQUEST_LOG", requests.c_str());
    started = Clock::now();
    Handle process = start(program, L"");
    ::SetEnvironmentVariableW(L"ROVAROV_TV_REQUEST_LOG", nullptr);
    report(bool(process), "the installed program starts");
    if (!process) return 1;
    const DWORD pid = ::GetProcessId(process.get());

    std::string port, failure;
    const std::regex port_line(R"(\} lokale server op poort ([0-9]+)\r?$)"), failure_line(R"(\} (fout: .*?)\r?$)");
    eventually(
        [&] {
            std::smatch match;
            std::istringstream lines(contents(log, log_start));
            for (std::string line; std::getline(lines, line);) {
                if (std::regex_search(line, match, port_line)) port = match[1];
                if (std::regex_search(line, match, failure_line)) failure = match[1];
            }
            return !port.empty() || !failure.empty() || ::WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0;
        },
        start_bound);
    report(!port.empty(), "the start-up log announces the server's port",
           port.empty() ? (failure.empty() ? "no port line in " + sys::path_text(log) : failure)
                        : "port " + port + " after " + seconds_since(started));

    const std::string asked = "GET \"/tv/\" 200";
    const bool interface_asked =
        !port.empty() && eventually([&] { return contents(requests).find(asked) != std::string::npos; }, start_bound);
    report(interface_asked, "the web engine asked the server for /tv/",
           interface_asked ? seconds_since(started) : contents(requests));

    HWND window = nullptr;
    eventually([&] { return (window = window_of(pid, product)) != nullptr; }, start_bound);
    report(window != nullptr, "the window \"" ROVAROV_PRODUCT_NAME "\" is on screen");
    if (window) {
        // On top, so that the screen shows this window where it is captured.
        ::SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        std::optional<Pixels> screen, printed;
        const bool shown = interface_asked && eventually(
                                                  [&] {
                                                      screen = capture(window, true);
                                                      printed = capture(window, false);
                                                      return (screen && shows_interface(*screen)) ||
                                                             (printed && shows_interface(*printed));
                                                  },
                                                  start_bound);
        report(shown, "the window shows the interface",
               "screen: " + describe(screen) + "; window: " + describe(printed));

        // 3. Close it as a user would.
        started = Clock::now();
        ::PostMessageW(window, WM_CLOSE, 0, 0);
    }
    if (!window) ::TerminateProcess(process.get(), 9);
    status = exit_code(process, close_bound);
    report(status == 0, "the program ends with status 0 when its window closes",
           status_text(status) + ", " + seconds_since(started));
    if (!status) ::TerminateProcess(process.get(), 9);  // so that the uninstall below can still run
    std::vector<std::wstring> left;
    const bool none_left = eventually([&] { return (left = processes_in(folder)).empty(); }, close_bound);
    std::string names;
    for (const auto& name : left) names += sys::path_text(sys::Path(name)) + " ";
    report(none_left, "nothing from the installation folder is left running", names);

    // 4. Uninstall in place (_?= makes it wait and report its own exit status).
    const fs::path uninstaller = folder / "Uninstall.exe";
    status = exit_code(start(uninstaller, L"/S _?=" + folder.wstring()), install_bound);
    report(status == 0, "silent uninstall", status_text(status));
    fs::remove(uninstaller, ignored);  // an uninstaller run in place cannot remove itself
    fs::remove(folder, ignored);
    report(!fs::exists(folder), "the installation folder is gone");
    fs::remove_all(work, ignored);
    return failures ? 1 : 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: rovarov-smoke-test <setup.exe> [<installation folder>]\n");
        return 2;
    }
    const fs::path setup = fs::absolute(argv[1]);
    // In its long form: process images are reported that way, and a temporary folder can come
    // in the short one (RUNNER~1).
    auto long_form = [](const fs::path& path) {
        wchar_t buffer[MAX_PATH * 2];
        const DWORD length = ::GetLongPathNameW(path.c_str(), buffer, MAX_PATH * 2);
        return length && length < MAX_PATH * 2 ? fs::path(std::wstring(buffer, length)) : path;
    };
    const fs::path folder =
        argc == 3
            ? long_form(fs::absolute(argv[2]).parent_path()) / fs::absolute(argv[2]).filename()
            : long_form(fs::temp_directory_path()) / ("Rovarov TV smoke " + std::to_string(::GetCurrentProcessId()));
    if (fs::exists(folder)) {
        std::fprintf(stderr, "%s exists already: the smoke test installs into a new folder\n",
                     sys::path_text(folder).c_str());
        return 2;
    }
    const int status = run(setup, folder);
    std::printf("%s\n", status == 0 ? "smoke test passed" : "smoke test FAILED");
    return status;
}
