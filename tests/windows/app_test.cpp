// The whole program under Wine: rovarov-tv.exe in an installation folder of its own, with the
// test engine standing in for WebView2, a real node.exe and a real window.
#include <winsock2.h>
#include <windows.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "system/handle.hpp"
#include "system/paths.hpp"
#include "system/pipe.hpp"
#include "system/process.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

HANDLE native(const sys::UniqueHandle& handle) { return reinterpret_cast<HANDLE>(handle.get()); }

std::string contents(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Waits, within a generous bound, for something the program does by itself.
bool eventually(const std::function<bool()>& done, std::chrono::seconds bound = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

void put_env(const wchar_t* name, const std::optional<fs::path>& value) {
    ::SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
}

fs::path local_app_data() {
    sys::Unique<PWSTR, ::CoTaskMemFree> folder;
    ::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, folder.out());
    return fs::path(folder ? folder.get() : L"");
}

struct LogLine {
    std::int64_t filetime = 0;
    std::string message;
};

// "SystemTime { intervals: N } message"
std::vector<LogLine> startup_log() {
    std::vector<LogLine> lines;
    const std::regex form(R"(SystemTime \{ intervals: (-?[0-9]+) \} (.*))");
    for (const auto& line : lines_of(contents(local_app_data() / "nl.rovarov.tv" / "startup.log"))) {
        std::smatch match;
        lines.push_back(std::regex_match(line, match, form) ? LogLine{std::stoll(match[1]), match[2]}
                                                            : LogLine{0, line});
    }
    return lines;
}

// An HTTP answer from the server, or nothing.
std::string http_get(int port, const std::string& path) {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = ::htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    std::string answer;
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
        ::send(s, request.data(), static_cast<int>(request.size()), 0);
        char buffer[4096];
        for (int n; (n = ::recv(s, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::closesocket(s);
    return answer;
}

struct WindowSearch {
    DWORD pid;
    const wchar_t* class_name;
    HWND found = nullptr;
};

HWND window_of(DWORD pid, const wchar_t* class_name) {
    WindowSearch search{pid, class_name};
    ::EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* search = reinterpret_cast<WindowSearch*>(data);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            wchar_t name[64] = {};
            ::GetClassNameW(window, name, 64);
            if (owner != search->pid || std::wstring_view(name) != search->class_name || !::IsWindowVisible(window))
                return TRUE;
            search->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// What the screen shows at the middle of the window's client area, as a user would see it.
COLORREF colour_at_middle(HWND window) {
    RECT client{};
    ::GetClientRect(window, &client);
    POINT middle{(client.left + client.right) / 2, (client.top + client.bottom) / 2};
    ::ClientToScreen(window, &middle);
    HDC screen = ::GetDC(nullptr);
    const COLORREF colour = ::GetPixel(screen, middle.x, middle.y);
    ::ReleaseDC(nullptr, screen);
    return colour;
}

// The reference interface's background (resources/app/tv/style.css --bg), as the engine shows it.
constexpr COLORREF interface_colour = RGB(0x14, 0x12, 0x0f);

std::wstring window_text(HWND window) {
    wchar_t text[512] = {};
    ::GetWindowTextW(window, text, 512);
    return text;
}

// The node.exe the host started, by its parent's process id.
HANDLE server_of(DWORD host) {
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    HANDLE server = nullptr;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more && !server; more = ::Process32NextW(snapshot, &entry))
        if (entry.th32ParentProcessID == host && _wcsicmp(entry.szExeFile, L"node.exe") == 0)
            server = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE,
                                   entry.th32ProcessID);
    ::CloseHandle(snapshot);
    return server;
}

std::optional<DWORD> exit_code_of(HANDLE process, DWORD milliseconds = 60'000) {
    if (::WaitForSingleObject(process, milliseconds) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    ::GetExitCodeProcess(process, &code);
    return code;
}

int scale_percent() {
    const char* scale = std::getenv("ROVAROV_EXPECT_SCALE_PERCENT");
    return scale ? std::atoi(scale) : 100;
}

// An installation folder with spaces and non-ASCII letters in its path: the executable, and
// resources\node\node.exe and resources\app\server.js beside it.
class Program : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        root = fs::temp_directory_path() / fs::path(u8"rovarov app \u00fc");
        std::string name = test->name();
        std::replace(name.begin(), name.end(), '/', '-');
        root /= name;
        fs::remove_all(root);
        install = root / fs::path(u8"Rovarov TV \u00e9");
        fs::create_directories(install / "resources" / "node");
        fs::create_directories(install / "resources" / "app");
        fs::create_directories(markers());
        link_or_copy(ROVAROV_HOST_EXE, install / "rovarov-tv.exe");
        link_or_copy(ROVAROV_NODE_RUNTIME, install / "resources" / "node" / "node.exe");
        fs::remove_all(local_app_data() / "nl.rovarov.tv");

        put_env(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", fs::path(ROVAROV_ENGINE_FOLDER));
        put_env(L"ROVAROV_TEST_ENGINE_LOG", engine_log());
        put_env(L"ROVAROV_TEST_ENGINE_LOAD_MS", std::nullopt);
        put_env(L"ROVAROV_TEST_ENGINE_FAIL", std::nullopt);
        put_env(L"ROVAROV_TEST_ENGINE_EVENTS", std::nullopt);
        put_env(L"ROVAROV_TEST_ENGINE_FAULT", std::nullopt);
        put_env(L"ROVAROV_TEST_ENGINE_OLD", std::nullopt);
        put_env(L"ROVAROV_TEST_ENGINE_STARTING", std::nullopt);
        put_env(L"ROVAROV_TEST_ENGINE_EVENTS_WHEN", std::nullopt);
        put_env(L"ROVAROV_TEST_ENGINE_UNRESPONSIVE_MS", std::nullopt);
        put_env(L"ROVAROV_TEST_ENGINE_FIRST_FRAME_MS", std::nullopt);
        put_env(L"ROVAROV_TEST_ENGINE_BROWSER_EXIT", std::nullopt);
        put_env(L"FIXTURE_DELAY_MS", std::nullopt);
        put_env(L"FIXTURE_CRASH_MS", std::nullopt);
        put_env(L"FIXTURE_CASE", std::nullopt);
        put_env(L"FIXTURE_MARKERS", markers());
    }
    void TearDown() override {
        if (host) {
            if (::WaitForSingleObject(native(host->process), 0) == WAIT_TIMEOUT)
                ::TerminateProcess(native(host->process), 9);
            ::WaitForSingleObject(native(host->process), 60'000);
        }
        if (errors.joinable()) errors.join();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    static void link_or_copy(const fs::path& from, const fs::path& to) {
        if (!::CreateHardLinkW(to.c_str(), from.c_str(), nullptr)) fs::copy_file(from, to);
    }
    void use_real_server() {
        fs::copy(fs::path(ROVAROV_SOURCE_DIR) / "resources" / "app", install / "resources" / "app",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    // The real server as reference.js, with a fixture around it as server.js.
    void use_real_server_with(const char* name) {
        use_real_server();
        fs::rename(install / "resources" / "app" / "server.js", install / "resources" / "app" / "reference.js");
        use_fixture(name);
    }
    void use_fixture(const char* name) {
        fs::copy_file(fs::path(ROVAROV_SOURCE_DIR) / "tests" / "fixtures" / "servers" / name,
                      install / "resources" / "app" / "server.js", fs::copy_options::overwrite_existing);
    }
    fs::path markers() const { return root / "markers"; }
    fs::path engine_log() const { return root / "engine.log"; }
    // What the engine was asked, less the host's heartbeat (a script every few seconds while a
    // page of the server is shown, shell/heartbeat.hpp): the cases look at the program's scripts.
    std::vector<std::string> engine() const {
        auto lines = lines_of(contents(engine_log()));
        std::erase_if(lines, [](const std::string& line) { return is_heartbeat(line); });
        return lines;
    }
    static bool is_heartbeat(const std::string& line) {
        return line.starts_with("script ") && line.ends_with(" 'rovarov heartbeat'");
    }
    std::size_t heartbeats() const {
        const auto lines = lines_of(contents(engine_log()));
        return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), is_heartbeat));
    }
    std::string resources_line() const { return "resources: " + sys::path_text(install / "resources"); }

    void start() {
        auto started = sys::spawn({install / "rovarov-tv.exe", {}, install});
        ASSERT_TRUE(started) << sys::describe(started.error());
        host = std::move(*started);
        // Wine's own helper processes can inherit the host's standard error and keep it open
        // after the host ended, so the reader stops once the host is gone and nothing is left.
        errors = std::thread([this] {
            std::array<char, 4096> buffer;
            for (;;) {
                auto n = sys::read_some(host->stderr_read, buffer, std::chrono::steady_clock::now() + 200ms);
                if (n && *n > 0) {
                    error_text.append(buffer.data(), *n);
                    continue;
                }
                if (!n && n.error().timed_out && ::WaitForSingleObject(native(host->process), 0) == WAIT_TIMEOUT)
                    continue;
                return;
            }
        });
    }
    DWORD pid() const { return static_cast<DWORD>(host->pid); }
    std::optional<DWORD> exit_code() { return exit_code_of(native(host->process)); }
    // What the host wrote to standard error, once it has ended; line ends as written on Windows.
    std::string standard_error() {
        exit_code();
        if (errors.joinable()) errors.join();
        std::string text;
        for (std::size_t i = 0; i < error_text.size(); ++i)
            if (!(error_text[i] == '\r' && i + 1 < error_text.size() && error_text[i + 1] == '\n'))
                text += error_text[i];
        return text;
    }
    bool engine_has(const std::string& prefix) const {
        for (const auto& line : engine())
            if (line.starts_with(prefix)) return true;
        return false;
    }
    std::string engine_line(const std::string& prefix) const {
        for (const auto& line : engine())
            if (line.starts_with(prefix)) return line;
        return {};
    }
    std::size_t engine_last(const std::string& prefix) const {
        const auto lines = engine();
        for (std::size_t i = lines.size(); i-- > 0;)
            if (lines[i].starts_with(prefix)) return i;
        return lines.size();
    }
    std::size_t engine_count(const std::string& prefix) const {
        std::size_t count = 0;
        for (const auto& line : engine()) count += line.starts_with(prefix);
        return count;
    }
    std::size_t engine_index(const std::string& prefix) const {
        const auto lines = engine();
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].starts_with(prefix)) return i;
        return lines.size();
    }
    HWND main_window() {
        HWND window = nullptr;
        eventually([&] { return (window = window_of(pid(), L"RovarovShellWindow")) != nullptr; });
        return window;
    }
    // Closing the window the way its close button does ends the program with status 0.
    void close_and_expect_clean_exit(HWND window) {
        ASSERT_TRUE(::PostMessageW(window, WM_CLOSE, 0, 0));
        EXPECT_EQ(exit_code(), 0u);
    }

    fs::path root, install;
    std::optional<sys::ChildProcess> host;
    std::thread errors;
    std::string error_text;  // the reader thread's until it has been joined
};

TEST_F(Program, NormalStartShowsTheServerAndEndsItWithTheWindow) {
    use_real_server();
    start();
    ASSERT_TRUE(eventually([&] { return engine_has("navigate http://127.0.0.1:"); })) << contents(engine_log());

    const auto log = startup_log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].message, resources_line());
    std::smatch port;
    ASSERT_TRUE(std::regex_match(log[1].message, port, std::regex("lokale server op poort ([0-9]+)")))
        << log[1].message;

    // What the host asked of the engine, in order: the bridge closed before the first page.
    const std::string splash = "http://rovarov.localhost/index.html";
    const auto user_data = sys::path_text(local_app_data() / "nl.rovarov.tv" / "EBWebView");
    // The engine folder came from WEBVIEW2_BROWSER_EXECUTABLE_FOLDER: a fixed-version runtime.
    EXPECT_EQ(engine_line("environment "), "environment 1 1 " + user_data);
    EXPECT_LT(engine_index("setting IsWebMessageEnabled 0"), engine_index("navigate "));
    EXPECT_LT(engine_index("setting AreHostObjectsAllowed 0"), engine_index("navigate "));
    EXPECT_FALSE(engine_has("setting IsWebMessageEnabled 1") || engine_has("setting AreHostObjectsAllowed 1"));
    EXPECT_LT(engine_index("filter http://rovarov.localhost/* 0"), engine_index("navigate "));
    EXPECT_EQ(engine_line("navigate "), "navigate " + splash);
    EXPECT_EQ(engine_line("navigate http://127.0.0.1:"), "navigate http://127.0.0.1:" + port[1].str() + "/tv/");
    EXPECT_LT(engine_index("completed 1"), engine_index("navigate http://127.0.0.1:"))
        << "the splash page is left only once it has loaded";

    // The splash page came from memory, byte for byte.
    const auto page = contents(fs::path(ROVAROV_SOURCE_DIR) / "dist" / "index.html");
    EXPECT_EQ(engine_line("served " + splash),
              "served " + splash + " 200 OK Content-Type: text/html; charset=utf-8 " + std::to_string(page.size()));
    EXPECT_EQ(contents(fs::path(engine_log().native() + L".served")), page);

    // The engine got the interface from the server the host announced.
    EXPECT_TRUE(eventually([&] { return engine_has("fetched http://127.0.0.1:" + port[1].str() + "/tv/ 200 "); }))
        << contents(engine_log());

    // The server is up and serves the interface.
    const auto answer = http_get(std::stoi(port[1]), "/tv/");
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << "the server answers: " << answer.substr(0, 200);
    HANDLE server = server_of(pid());
    ASSERT_TRUE(server) << "node.exe runs as the host's child";

    close_and_expect_clean_exit(main_window());
    EXPECT_EQ(exit_code_of(server), 1u) << "ended with TerminateProcess(…, 1)";
    ::CloseHandle(server);
    EXPECT_EQ(startup_log().size(), 2u) << "exit logs nothing";
    EXPECT_EQ(standard_error(), "");
}

TEST_F(Program, TheWindow) {
    use_fixture("announce.js");
    start();
    HWND window = main_window();
    ASSERT_TRUE(window);
    EXPECT_EQ(window_text(window), L"Rovarov TV");
    const int scale = scale_percent();
    RECT client{};
    ASSERT_TRUE(eventually([&] {
        ::GetClientRect(window, &client);
        return client.right == 1360 * scale / 100;
    })) << client.right
        << "x" << client.bottom;
    EXPECT_EQ(client.bottom, 840 * scale / 100);

    // Centred on the primary display's work area.
    RECT work{}, frame{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    ::GetWindowRect(window, &frame);
    EXPECT_NEAR((frame.left + frame.right) / 2, (work.left + work.right) / 2, 1);
    EXPECT_NEAR((frame.top + frame.bottom) / 2, (work.top + work.bottom) / 2, 1);

    // The minimum is the frame around 900 x 560: asked for directly, and enforced.
    const auto style = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE));
    EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, static_cast<DWORD>(WS_OVERLAPPEDWINDOW)) << "standard frame, resizable";
    MINMAXINFO limits{};
    ::SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    const SIZE border{(frame.right - frame.left) - client.right, (frame.bottom - frame.top) - client.bottom};
    EXPECT_EQ(limits.ptMinTrackSize.x, 900 * scale / 100 + border.cx);
    EXPECT_EQ(limits.ptMinTrackSize.y, 560 * scale / 100 + border.cy);
    ::SetWindowPos(window, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER);
    ::GetClientRect(window, &client);
    EXPECT_EQ(client.right, 900 * scale / 100);
    EXPECT_EQ(client.bottom, 560 * scale / 100);
    ::SetWindowPos(window, nullptr, 0, 0, 1500 * scale / 100 + border.cx, 900 * scale / 100 + border.cy,
                   SWP_NOMOVE | SWP_NOZORDER);
    ::GetClientRect(window, &client);
    EXPECT_EQ(client.right, 1500 * scale / 100) << "no maximum";

    // The web view follows the client area.
    EXPECT_TRUE(eventually([&] {
        return engine_has("bounds 0 0 " + std::to_string(1500 * scale / 100) + " " + std::to_string(900 * scale / 100));
    })) << contents(engine_log());

    close_and_expect_clean_exit(window);
}

// The start-up error reaches the page: as the exact script, no earlier than 600 ms after the
// failure was logged, and only once the splash page has loaded.
struct FailedStartCase {
    const char* name;
    const char* load_ms;  // how long the engine takes to load the splash page
};

class FailedStart : public Program, public ::testing::WithParamInterface<FailedStartCase> {};

TEST_P(FailedStart, ShowsTheErrorOnTheSplashPage) {
    fs::remove(install / "resources" / "node" / "node.exe");
    put_env(L"ROVAROV_TEST_ENGINE_LOAD_MS", fs::path(GetParam().load_ms));
    start();
    ASSERT_TRUE(eventually([&] { return engine_has("script "); })) << contents(engine_log());

    const auto log = startup_log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].message, resources_line());
    const std::string message = log[1].message.substr(std::string_view("fout: ").size());
    EXPECT_TRUE(log[1].message.starts_with("fout: De lokale server kon niet starten (")) << log[1].message;
    EXPECT_TRUE(message.ends_with(" (os error 2)).")) << message;

    std::smatch script;
    const auto line = engine_line("script ");
    ASSERT_TRUE(std::regex_match(line, script, std::regex("script ([0-9]+) (.*)"))) << line;
    EXPECT_EQ(script[2].str(), "window.showStartupError && window.showStartupError(\"" + message + "\")");
    EXPECT_GE(std::stoll(script[1]) - log[1].filetime, 600 * 10'000) << "shown too early";
    EXPECT_LT(engine_index("completed 1"), engine_index("script ")) << "run in the loaded splash page";
    EXPECT_EQ(engine_line("navigate http://127.0.0.1"), "") << "no navigation to a server";

    close_and_expect_clean_exit(main_window());
    EXPECT_EQ(standard_error(), "");
}

INSTANTIATE_TEST_SUITE_P(Loads, FailedStart,
                         ::testing::Values(FailedStartCase{"PageLoadedFirst", "0"},
                                           FailedStartCase{"PageStillLoading", "3000"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Program, WithoutRuntimeTheShellSaysSoAndTheProgramEnds) {
    use_fixture("announce.js");
    fs::create_directories(root / "no runtime");
    put_env(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", root / "no runtime");
    start();
    const std::string notice =
        "De WebView2-runtime van Microsoft ontbreekt. Installeer Rovarov TV opnieuw of installeer de WebView2-runtime.";

    // The shell's own message box; the user dismisses it.
    HWND box = nullptr;
    ASSERT_TRUE(eventually([&] { return (box = window_of(pid(), L"#32770")) != nullptr; }));
    EXPECT_EQ(window_text(box), L"Rovarov TV");
    std::wstring shown;
    ::EnumChildWindows(
        box,
        [](HWND child, LPARAM data) -> BOOL {
            const auto text = window_text(child);
            if (text.find(L"WebView2") != std::wstring::npos) *reinterpret_cast<std::wstring*>(data) = text;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&shown));
    EXPECT_EQ(sys::path_text(fs::path(shown)), notice);
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);

    const auto code = exit_code();
    ASSERT_TRUE(code);
    EXPECT_NE(*code, 0u);
    const auto errors = standard_error();
    EXPECT_TRUE(errors.starts_with(notice + "\n")) << errors;
    EXPECT_NE(errors.find("Rovarov TV: start-up failed: " + notice), std::string::npos) << errors;
    const auto log = startup_log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].message, resources_line());
    EXPECT_FALSE(fs::exists(markers() / "started")) << "no server was started";
    EXPECT_FALSE(fs::exists(engine_log()));
}

// Clicking the close button while the server is still starting: the window answers at once,
// and the server ends with it.
TEST_F(Program, CloseDuringStartUpEndsTheServer) {
    use_fixture("slow_announce.js");
    put_env(L"FIXTURE_DELAY_MS", fs::path(L"600000"));
    start();
    HWND window = main_window();
    ASSERT_TRUE(window);
    HANDLE server = nullptr;
    ASSERT_TRUE(eventually([&] { return (server = server_of(pid())) != nullptr; }));
    // The splash is shown meanwhile: the loop runs while the server starts.
    ASSERT_TRUE(eventually([&] { return engine_has("completed "); })) << contents(engine_log());
    ASSERT_TRUE(::PostMessageW(window, WM_CLOSE, 0, 0));
    EXPECT_EQ(exit_code(), 0u);
    put_env(L"FIXTURE_DELAY_MS", std::nullopt);
    EXPECT_TRUE(exit_code_of(server).has_value()) << "the server ended with the window";
    ::CloseHandle(server);
    const auto log = startup_log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].message, resources_line());
}

// Without the variable, the runtime is found where Edge's updater registers it, in any channel,
// or where an administrator's policy puts it.
struct RegisteredRuntime {
    const char* name;
    HKEY root;
    REGSAM view;
    const wchar_t* client;  // the channel's client id
    const wchar_t* version;
    bool found;
    bool policy = false;  // the engine folder comes from the BrowserExecutableFolder policy instead
};

constexpr const wchar_t* stable_client = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr const wchar_t* beta_client = L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}";

class RuntimeLookup : public Program, public ::testing::WithParamInterface<RegisteredRuntime> {
protected:
    static std::wstring clients(const wchar_t* client) {
        return std::wstring(L"Software\\Microsoft\\EdgeUpdate\\Clients\\") + client;
    }
    static std::wstring state(const wchar_t* client) {
        return std::wstring(L"Software\\Microsoft\\EdgeUpdate\\ClientState\\") + client;
    }
    static constexpr const wchar_t* policy_key =
        L"Software\\Policies\\Microsoft\\Edge\\WebView2\\BrowserExecutableFolder";
    static void set(HKEY root, REGSAM view, const std::wstring& subkey, const wchar_t* name,
                    const std::wstring& value) {
        sys::Unique<HKEY, ::RegCloseKey> key;
        ASSERT_EQ(
            ::RegCreateKeyExW(root, subkey.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, key.out(), nullptr),
            ERROR_SUCCESS);
        ::RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }
    static void remove_all() {
        const std::pair<HKEY, REGSAM> roots[] = {{HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY}, {HKEY_CURRENT_USER, 0}};
        for (const auto& [root, view] : roots)
            for (const wchar_t* client : {stable_client, beta_client}) {
                ::RegDeleteKeyExW(root, clients(client).c_str(), view, 0);
                ::RegDeleteKeyExW(root, state(client).c_str(), view, 0);
            }
        ::RegDeleteKeyW(HKEY_CURRENT_USER, policy_key);
    }
    void SetUp() override {
        Program::SetUp();
        remove_all();
        put_env(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", std::nullopt);
    }
    void TearDown() override {
        Program::TearDown();
        remove_all();
    }
};

TEST_P(RuntimeLookup, FindsTheRegisteredEngine) {
    use_fixture("announce.js");
    const auto& runtime = GetParam();
    if (runtime.policy) {
        set(HKEY_CURRENT_USER, 0, policy_key, L"rovarov-tv.exe", fs::path(ROVAROV_ENGINE_FOLDER).native());
    } else {
        set(runtime.root, runtime.view, clients(runtime.client), L"pv", runtime.version);
        set(runtime.root, runtime.view, state(runtime.client), L"EBWebView", fs::path(ROVAROV_ENGINE_FOLDER).native());
    }
    start();
    if (runtime.found) {
        close_and_expect_clean_exit(main_window());
        // An installed runtime is runtime type 0, a folder of its own 1.
        EXPECT_TRUE(engine_line("environment ").starts_with(runtime.policy ? "environment 1 1 " : "environment 1 0 "))
            << engine_line("environment ");
    } else {
        HWND box = nullptr;
        ASSERT_TRUE(eventually([&] { return (box = window_of(pid(), L"#32770")) != nullptr; })) << "the notice";
        ::PostMessageW(box, WM_COMMAND, IDOK, 0);
        EXPECT_NE(exit_code(), 0u);
        EXPECT_FALSE(fs::exists(engine_log()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Registry, RuntimeLookup,
    ::testing::Values(
        RegisteredRuntime{"Machine", HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, stable_client, L"120.0.2210.91", true},
        RegisteredRuntime{"User", HKEY_CURRENT_USER, 0, stable_client, L"120.0.2210.91", true},
        RegisteredRuntime{"BetaOnly", HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, beta_client, L"121.0.2277.4", true},
        RegisteredRuntime{"PolicyFolder", HKEY_CURRENT_USER, 0, nullptr, nullptr, true, true},
        RegisteredRuntime{"UninstalledVersion", HKEY_CURRENT_USER, 0, stable_client, L"0.0.0.0", false},
        RegisteredRuntime{"EmptyVersion", HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, stable_client, L"", false}),
    [](const auto& info) { return std::string(info.param.name); });

// What a page may make the window do, as the engine's events ask the host. Each event, and what
// the host's handlers decided about it.
constexpr std::pair<const char*, const char*> policy_cases[] = {
    {"navigation {page}second 0 0", "cancel 0"},                         // the app's own origin
    {"navigation {page}redirected 0 1", "cancel 0"},                     // a redirect within it
    {"navigation http://127.0.0.2:9/away 0 0", "cancel 1"},              // another origin, no gesture
    {"navigation http://127.0.0.2:9/away 0 1", "cancel 1"},              // a redirect away
    {"navigation http://rovarov.localhost/index.html 0 0", "cancel 1"},  // history back to the splash
    {"navigation ms-settings:display 1 0", "cancel 1"},
    {"navigation file:///C:/windows/win.ini 1 0", "cancel 1"},
    {"navigation data:text/html,x 1 0", "cancel 1"},
    {"navigation mailto:someone@example.org 1 0", "cancel 1"},  // handed to the shell
    {"new-window http://127.0.0.2:9/popup 0", "handled 1"},
    {"new-window {page}popup 1", "handled 1"},
    {"permission 1", "state 2"},   // microphone
    {"permission 2", "state 2"},   // camera
    {"permission 3", "state 2"},   // location
    {"permission 4", "state 2"},   // notifications
    {"permission 6", "state 2"},   // clipboard read
    {"permission 12", "state 2"},  // window management
    {"download", "cancel 1 handled 1"},
    {"external ms-settings:display", "cancel 1"},
    {"dialog beforeunload Niet-opgeslagen", "accept 1 result "},  // the page may always be left
    {"login {page}geheim", "cancel 1"},                           // no login dialog
};

std::wstring policy_events() {
    std::string list;
    for (const auto& [event, decided] : policy_cases) list += std::string(event) + ";";
    return std::wstring(list.begin(), list.end());
}

TEST_F(Program, TheWindowPolicyAnswersTheEnginesEvents) {
    use_fixture("announce.js");
    put_env(L"ROVAROV_TEST_ENGINE_EVENTS", fs::path(policy_events()));
    start();
    ASSERT_TRUE(eventually([&] { return engine_has("events done"); })) << contents(engine_log());
    const auto page = engine_line("navigate http://127.0.0.1:").substr(std::string("navigate ").size());
    for (const auto& [event, decided] : policy_cases) {
        std::string line = std::string("event ") + event;
        if (const auto at = line.find("{page}"); at != std::string::npos) line.replace(at, 6, page);
        EXPECT_EQ(engine_line(line + " ->"), line + " -> " + decided);
    }
    EXPECT_EQ(engine_line("starting http://127.0.0.1:"), "starting " + page + " cancel 0") << "the program's own";
    for (const char* setting :
         {"AreDevToolsEnabled", "AreDefaultContextMenusEnabled", "IsStatusBarEnabled", "IsZoomControlEnabled",
          "AreBrowserAcceleratorKeysEnabled", "AreDefaultScriptDialogsEnabled", "IsPasswordAutosaveEnabled",
          "IsGeneralAutofillEnabled", "IsPinchZoomEnabled", "IsSwipeNavigationEnabled"})
        EXPECT_EQ(engine_line(std::string("setting ") + setting + " "), std::string("setting ") + setting + " 0");
    close_and_expect_clean_exit(main_window());
}

// What the window hands to the system goes to the shell's "open" verb, that is to the command
// the scheme is registered to. Wine reads that command from HKEY_CLASSES_ROOT alone (a user's own
// Software\Classes is not looked at, as `WINEDEBUG=+exec` shows), so the test registers a recorder
// there, in its own prefix, for the schemes a page may hand out and for one it never may, and
// puts the old commands back afterwards.
class HandOff : public Program {
protected:
    struct Saved {
        std::wstring scheme;
        bool existed = false;                 // the scheme's key
        std::optional<std::wstring> command;  // its open command
    };
    static std::wstring command_key(const std::wstring& scheme) { return scheme + L"\\shell\\open\\command"; }
    static void set_command(const std::wstring& scheme, const std::wstring& command) {
        sys::Unique<HKEY, ::RegCloseKey> key;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CLASSES_ROOT, command_key(scheme).c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                    nullptr, key.out(), nullptr),
                  ERROR_SUCCESS);
        ::RegSetValueExW(key.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                         static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    }
    void SetUp() override {
        Program::SetUp();
        const auto recorder = fs::path(ROVAROV_HANDLER_RECORDER).make_preferred().native();
        for (const wchar_t* scheme : {L"mailto", L"http", L"https", L"ms-settings"}) {
            Saved old{scheme};
            sys::Unique<HKEY, ::RegCloseKey> key;
            old.existed = ::RegOpenKeyExW(HKEY_CLASSES_ROOT, scheme, 0, KEY_READ, key.out()) == ERROR_SUCCESS;
            wchar_t value[2048];
            DWORD size = sizeof value;
            if (::RegGetValueW(HKEY_CLASSES_ROOT, command_key(scheme).c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value,
                               &size) == ERROR_SUCCESS)
                old.command = value;
            saved.push_back(old);
            set_command(scheme, L"\"" + recorder + L"\" \"%1\"");
        }
        put_env(L"ROVAROV_HANDED_LOG", handed_log());
    }
    void TearDown() override {
        Program::TearDown();
        for (const auto& old : saved) {
            if (!old.existed)
                ::RegDeleteTreeW(HKEY_CLASSES_ROOT, old.scheme.c_str());
            else if (old.command)
                set_command(old.scheme, *old.command);
            else
                ::RegDeleteKeyW(HKEY_CLASSES_ROOT, command_key(old.scheme).c_str());
        }
        put_env(L"ROVAROV_HANDED_LOG", std::nullopt);
    }
    fs::path handed_log() const { return root / "handed.log"; }
    static bool recorder_running() {
        const sys::UniqueHandle snapshot(
            reinterpret_cast<std::intptr_t>(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0)));
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = snapshot && ::Process32FirstW(native(snapshot), &entry); more;
             more = ::Process32NextW(native(snapshot), &entry))
            if (_wcsicmp(entry.szExeFile, L"handler_recorder.exe") == 0) return true;
        return false;
    }

    std::vector<Saved> saved;
};

TEST_F(HandOff, WhatTheUserAskedForReachesTheSystemsHandler) {
    use_fixture("announce.js");
    // Each user-initiated request after a click of its own.
    put_env(L"ROVAROV_TEST_ENGINE_EVENTS",
            fs::path(L"click;navigation mailto:someone@example.org?subject=hi&body=a%20b 1 0;"
                     L"navigation mailto:nobody@example.org 0 0;"
                     L"click;navigation https://127.0.0.2:9/away?x=1 1 0;"
                     L"click;navigation http://127.0.0.2:9/redirected 1 1;"
                     L"click;new-window http://127.0.0.2:9/popup 1;"
                     L"new-window http://127.0.0.2:9/quiet 0;"
                     L"navigation ms-settings:display 1 0;"
                     L"external ms-settings:display"));
    start();
    ASSERT_TRUE(eventually([&] { return engine_has("events done"); })) << contents(engine_log());
    // Each hand-off has started its recorder by the time its event's handler returned (Wine's
    // ShellExecuteW creates the process before it returns); once none is left running, every
    // line is in.
    ASSERT_TRUE(eventually([] { return !recorder_running(); }));
    auto handed = lines_of(contents(handed_log()));
    std::ranges::sort(handed);  // recorders started together may finish in any order
    EXPECT_EQ(handed, (std::vector<std::string>{"http://127.0.0.2:9/popup", "https://127.0.0.2:9/away?x=1",
                                                "mailto:someone@example.org?subject=hi&body=a%20b"}))
        << contents(engine_log());
    close_and_expect_clean_exit(main_window());
}

// Of everything a page asks for within one click, one address reaches the system's handler.
TEST_F(HandOff, OneClickHandsOutOneAddress) {
    use_fixture("announce.js");
    std::wstring events = L"click;";
    for (int i = 0; i < 5; ++i) events += L"new-window http://127.0.0.2:9/open" + std::to_wstring(i) + L" 1;";
    for (int i = 0; i < 5; ++i) events += L"navigation http://127.0.0.2:9/location" + std::to_wstring(i) + L" 1 0;";
    events += L"click;navigation mailto:next@example.org 1 0";
    put_env(L"ROVAROV_TEST_ENGINE_EVENTS", fs::path(events));
    start();
    ASSERT_TRUE(eventually([&] { return engine_has("events done"); })) << contents(engine_log());
    ASSERT_TRUE(eventually([] { return !recorder_running(); }));
    auto handed = lines_of(contents(handed_log()));
    std::ranges::sort(handed);
    EXPECT_EQ(handed, (std::vector<std::string>{"http://127.0.0.2:9/open0", "mailto:next@example.org"}))
        << contents(engine_log());
    close_and_expect_clean_exit(main_window());
}

// A form's POST is no address to hand out: elsewhere it goes nowhere, neither to the system's
// handler nor to that server, while the window's own form still reaches its server and a link
// in the next click still goes out, once.
TEST_F(HandOff, AFormPostIsNeverHandedOut) {
    use_fixture("announce.js");
    put_env(L"ROVAROV_TEST_ENGINE_EVENTS", fs::path(L"click;navigation {page}form 1 0 POST;"
                                                    L"click;navigation http://127.0.0.2:9/form 1 0 POST;"
                                                    L"click;navigation http://127.0.0.2:9/link#top 1 0"));
    start();
    ASSERT_TRUE(eventually([&] { return engine_has("events done"); })) << contents(engine_log());
    ASSERT_TRUE(eventually([] { return !recorder_running(); }));
    EXPECT_EQ(lines_of(contents(handed_log())), (std::vector<std::string>{"http://127.0.0.2:9/link#top"}))
        << contents(engine_log());
    const auto page = engine_line("navigate http://127.0.0.1:").substr(std::string("navigate ").size());
    EXPECT_EQ(engine_line("document POST "), "document POST " + page + "form sent to its server");
    EXPECT_EQ(engine_line("document POST http://127.0.0.2"), "document POST http://127.0.0.2:9/form answered 204");
    EXPECT_EQ(engine_line("fetched http://127.0.0.2"), "") << "nothing went to that server";
    close_and_expect_clean_exit(main_window());
}

TEST_F(Program, AnOldRuntimeSkipsWhatItLacks) {
    use_fixture("announce.js");
    put_env(L"ROVAROV_TEST_ENGINE_EVENTS",
            fs::path(L"download;external ms-settings:display;navigation ms-settings:x 1 0;login {page}geheim"));
    put_env(L"ROVAROV_TEST_ENGINE_OLD", fs::path(L"1"));
    start();
    ASSERT_TRUE(eventually([&] { return engine_has("events done"); })) << contents(engine_log());
    EXPECT_TRUE(engine_line("event login ").ends_with(" -> no handler")) << "ICoreWebView2_10 skipped";
    EXPECT_EQ(engine_line("event download ->"), "event download -> no handler");
    EXPECT_EQ(engine_line("event external "), "event external ms-settings:display -> no handler");
    EXPECT_EQ(engine_line("event navigation "), "event navigation ms-settings:x 1 0 -> cancel 1");
    for (const char* later : {"AreBrowserAcceleratorKeysEnabled", "IsPasswordAutosaveEnabled",
                              "IsGeneralAutofillEnabled", "IsPinchZoomEnabled", "IsSwipeNavigationEnabled"})
        EXPECT_EQ(engine_line(std::string("setting ") + later), "");
    EXPECT_EQ(engine_line("setting AreDevToolsEnabled "), "setting AreDevToolsEnabled 0");
    EXPECT_EQ(engine_line("controller "), "controller window") << "no controller options before runtime 101";
    close_and_expect_clean_exit(main_window());
}

// A page's dialog is the application's own window, owned by the main window: titled with the
// application's name, with Dutch buttons, its answer going back to the page.
TEST_F(Program, APromptIsTheAppsOwnAndAnswersThePage) {
    use_fixture("announce.js");
    put_env(L"ROVAROV_TEST_ENGINE_EVENTS", fs::path(L"dialog prompt Naam? standaard"));
    start();
    ASSERT_TRUE(eventually([&] { return engine_has("events done"); })) << contents(engine_log());
    EXPECT_EQ(engine_line("event dialog "), "event dialog prompt Naam? standaard -> deferred");
    HWND main = main_window();
    HWND dialog = nullptr;
    ASSERT_TRUE(eventually([&] { return (dialog = window_of(pid(), L"RovarovPageDialog")) != nullptr; }));
    EXPECT_EQ(window_text(dialog), L"Rovarov TV");
    EXPECT_EQ(::GetWindow(dialog, GW_OWNER), main);
    HWND cancel = ::FindWindowExW(dialog, nullptr, L"BUTTON", L"Annuleren");
    HWND ok = ::FindWindowExW(dialog, nullptr, L"BUTTON", L"OK");
    HWND field = ::FindWindowExW(dialog, nullptr, L"EDIT", nullptr);
    ASSERT_TRUE(cancel && ok && field);
    // Another process's control text comes by asking it (GetWindowText answers only captions).
    wchar_t shown[64] = {};
    ::SendMessageW(field, WM_GETTEXT, 64, reinterpret_cast<LPARAM>(shown));
    EXPECT_EQ(std::wstring(shown), L"standaard");
    ::SendMessageW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"nieuw"));
    ::SendMessageW(ok, BM_CLICK, 0, 0);
    EXPECT_TRUE(eventually([&] { return engine_has("dialog prompt completed accept 1 result nieuw"); }))
        << contents(engine_log());
    EXPECT_TRUE(eventually([&] { return !::IsWindow(dialog); }));
    close_and_expect_clean_exit(main);
}

TEST_F(Program, AnOpenDialogGoesWithTheWindow) {
    use_fixture("announce.js");
    put_env(L"ROVAROV_TEST_ENGINE_EVENTS", fs::path(L"dialog alert Melding"));
    start();
    ASSERT_TRUE(eventually([&] { return engine_has("events done"); })) << contents(engine_log());
    ASSERT_TRUE(eventually([&] { return window_of(pid(), L"RovarovPageDialog") != nullptr; }));
    close_and_expect_clean_exit(main_window());
    EXPECT_TRUE(engine_has("dialog alert completed accept 0 result ")) << contents(engine_log());
}

// A page waits in alert() for as long as its dialog is open; a user reading it is no hang.
TEST_F(Program, APageWaitingOnItsDialogIsNoHang) {
    use_fixture("announce.js");
    put_env(L"ROVAROV_TEST_ENGINE_EVENTS", fs::path(L"dialog alert Melding"));
    start();
    ASSERT_TRUE(eventually([&] { return engine_has("events done"); })) << contents(engine_log());
    ASSERT_TRUE(eventually([&] { return window_of(pid(), L"RovarovPageDialog") != nullptr; }));
    // Past the heartbeat's bound (shell/heartbeat.hpp), with a margin: a host that took the wait
    // for a hang has reloaded the page by then.
    std::this_thread::sleep_for(40s);
    EXPECT_EQ(startup_log().size(), 2u) << startup_log().back().message;
    EXPECT_NE(window_of(pid(), L"RovarovPageDialog"), nullptr) << "the dialog went";
    close_and_expect_clean_exit(main_window());
}

// The control of the dialog's thread that has the keyboard focus.
HWND focus_of(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return ::GetGUIThreadInfo(::GetWindowThreadProcessId(window, nullptr), &info) ? info.hwndFocus : nullptr;
}

// Keys in the page's dialog work as in any dialog. Each key reaches the dialog's thread as a
// keyboard gives it: a key's messages in its queue, for the control that has the focus.
struct DialogKey {
    UINT key;
    const wchar_t* focus_after;  // the button that has the focus after it, when it stays open
};
struct DialogKeysCase {
    const char* name;
    std::vector<DialogKey> keys;
    const char* completed;  // the engine's line once the page has its answer
};

class DialogKeys : public Program, public ::testing::WithParamInterface<DialogKeysCase> {};

TEST_P(DialogKeys, WorkAsInAnyDialog) {
    const auto& c = GetParam();
    use_fixture("announce.js");
    put_env(L"ROVAROV_TEST_ENGINE_EVENTS", fs::path(L"dialog prompt Naam? standaard"));
    start();
    ASSERT_TRUE(eventually([&] { return engine_has("events done"); })) << contents(engine_log());
    HWND dialog = nullptr;
    ASSERT_TRUE(eventually([&] { return (dialog = window_of(pid(), L"RovarovPageDialog")) != nullptr; }));
    HWND field = ::FindWindowExW(dialog, nullptr, L"EDIT", nullptr);
    ASSERT_TRUE(field);
    ASSERT_TRUE(eventually([&] { return focus_of(dialog) == field; })) << "the field first";
    ::SendMessageW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"nieuw"));
    for (const auto& [key, focus_after] : c.keys) {
        HWND focus = focus_of(dialog);
        ::PostMessageW(focus, WM_KEYDOWN, key, 1);
        ::PostMessageW(focus, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001u));
        if (focus_after) {
            ASSERT_TRUE(eventually([&] {
                return focus_of(dialog) == ::FindWindowExW(dialog, nullptr, L"BUTTON", focus_after);
            })) << "the focus after key "
                << key;
        }
    }
    EXPECT_TRUE(eventually([&] { return engine_has(c.completed); })) << contents(engine_log());
    EXPECT_TRUE(eventually([&] { return !::IsWindow(dialog); }));
    close_and_expect_clean_exit(main_window());
}

INSTANTIATE_TEST_SUITE_P(
    Dialog, DialogKeys,
    ::testing::Values(DialogKeysCase{"Enter", {{VK_RETURN, nullptr}}, "dialog prompt completed accept 1 result nieuw"},
                      DialogKeysCase{"Escape", {{VK_ESCAPE, nullptr}}, "dialog prompt completed accept 0 result "},
                      DialogKeysCase{"TabToCancelThenEnter",
                                     {{VK_TAB, L"Annuleren"}, {VK_RETURN, nullptr}},
                                     "dialog prompt completed accept 0 result "},
                      DialogKeysCase{"TabToOkThenEnter",
                                     {{VK_TAB, L"Annuleren"}, {VK_TAB, L"OK"}, {VK_RETURN, nullptr}},
                                     "dialog prompt completed accept 1 result nieuw"}),
    [](const auto& info) { return std::string(info.param.name); });

// Once the user stopped a page's dialogs, its document gets no more; the next document, whoever
// brought it (here the page itself), has them again.
TEST_F(Program, StoppedDialogsComeBackWithTheNextDocument) {
    use_fixture("announce.js");
    put_env(L"ROVAROV_TEST_ENGINE_EVENTS",
            fs::path(L"dialog alert Een;wait;dialog alert Twee;wait;dialog alert Drie;wait;dialog alert Vier;"
                     L"navigation {page}volgende 0 0;wait;dialog alert Vijf"));
    start();
    for (const std::string message : {"Een", "Twee", "Drie"}) {
        ASSERT_TRUE(eventually([&] { return engine_has("event dialog alert " + message + " -> deferred"); }))
            << contents(engine_log());
        HWND dialog = nullptr;
        ASSERT_TRUE(eventually([&] { return (dialog = window_of(pid(), L"RovarovPageDialog")) != nullptr; }));
        if (message == "Drie") {
            HWND stop = ::FindWindowExW(dialog, nullptr, L"BUTTON", L"Geen meldingen meer van deze pagina");
            ASSERT_TRUE(stop) << "the third in a row offers to stop them";
            ::SendMessageW(stop, BM_CLICK, 0, 0);
        }
        ::SendMessageW(::FindWindowExW(dialog, nullptr, L"BUTTON", L"OK"), BM_CLICK, 0, 0);
        ASSERT_TRUE(eventually([&] { return !::IsWindow(dialog); }));
    }
    ASSERT_TRUE(eventually([&] { return engine_has("events done"); })) << contents(engine_log());
    EXPECT_EQ(engine_line("event dialog alert Vier ->"), "event dialog alert Vier -> accept 0 result ") << "stopped";
    EXPECT_EQ(engine_line("event dialog alert Vijf ->"), "event dialog alert Vijf -> deferred") << "a new document";
    EXPECT_TRUE(eventually([&] { return window_of(pid(), L"RovarovPageDialog") != nullptr; }));
    close_and_expect_clean_exit(main_window());
}

TEST_F(Program, TheUserDataFolderVariableIsHonoured) {
    use_fixture("announce.js");
    const auto folder = root / fs::path(u8"gegevens \u00e9");
    put_env(L"WEBVIEW2_USER_DATA_FOLDER", folder);
    start();
    HWND window = main_window();
    put_env(L"WEBVIEW2_USER_DATA_FOLDER", std::nullopt);
    ASSERT_TRUE(window);
    EXPECT_EQ(engine_line("environment "), "environment 1 1 " + sys::path_text(folder));
    close_and_expect_clean_exit(window);
}

// A TV starts the channel with sound: the browser process starts with an autoplay policy that
// needs no click first, given through the host's own environment options, which the engine reads
// as COM says (the strings in CoTaskMemAlloc memory, a later options version refused cleanly).
TEST_F(Program, TheEngineStartsWithAutoplayWithSound) {
    use_fixture("announce.js");
    start();
    HWND window = main_window();
    ASSERT_TRUE(window) << contents(engine_log());
    ASSERT_TRUE(eventually([&] { return engine_has("navigate http://127.0.0.1:"); })) << contents(engine_log());
    EXPECT_EQ(engine_line("autoplay "), "autoplay no-user-gesture-required") << contents(engine_log());
    EXPECT_EQ(engine_line("options arguments "), "options arguments --autoplay-policy=no-user-gesture-required");
    // The rest as without options: the system's language, any runtime the shell works with, no
    // single sign-on with the Windows account.
    EXPECT_EQ(engine_line("options language"), "options language ");
    EXPECT_EQ(engine_line("options version "), "options version 86.0.616.0");
    EXPECT_EQ(engine_line("options single-sign-on "), "options single-sign-on 0");
    EXPECT_EQ(engine_index("environment ") + 1, engine_index("options arguments ")) << "read as the engine starts";
    close_and_expect_clean_exit(window);
}

// A data folder the engine cannot use (a file where the program's folder goes): the window still
// shows the interface, the engine's data in a temporary folder for this run, and stderr says why.
TEST_F(Program, AnUnusableDataFolderLeavesTheEnginesDataInATemporaryOne) {
    use_fixture("announce.js");
    std::ofstream(local_app_data() / "nl.rovarov.tv") << "no folder";
    start();
    HWND window = main_window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(eventually([&] { return engine_has("navigate http://127.0.0.1:"); })) << contents(engine_log());
    EXPECT_EQ(engine_count("environment "), 2u) << contents(engine_log());
    EXPECT_NE(engine()[engine_index("environment ")], engine()[engine_last("environment ")]);
    close_and_expect_clean_exit(window);
    EXPECT_NE(standard_error().find("the web engine keeps its data in "), std::string::npos) << standard_error();
    fs::remove(local_app_data() / "nl.rovarov.tv");
}

TEST_F(Program, AFailingEngineEndsTheStart) {
    use_fixture("announce.js");
    put_env(L"ROVAROV_TEST_ENGINE_FAIL", fs::path(L"environment"));
    start();
    const auto code = exit_code();
    ASSERT_TRUE(code);
    EXPECT_NE(*code, 0u);
    EXPECT_EQ(standard_error(), "Rovarov TV: start-up failed: WebView2 environment: 0x80070005\n");
    EXPECT_FALSE(fs::exists(markers() / "started"));
}

// Failures after a successful start, the engine's played by the test engine: the window ends
// on the interface again or on the splash page with a Dutch message, each logged once, and
// never on the engine's own error page. A fault the Linux table (tests/gui/window_test.py,
// Fault) tests too has its name there, in CamelCase: "dead port" is DeadPort here and
// test_dead_port there.
struct AfterStartCase {
    const char* name;
    const char* fault;                  // ROVAROV_TEST_ENGINE_FAULT, or none
    const char* crash_ms;               // FIXTURE_CRASH_MS for a server that crashes, or none
    std::vector<std::string> log;       // what follows the resources and port lines
    std::string shown;                  // the message on the splash page at the end, or none
    const char* events = nullptr;       // ROVAROV_TEST_ENGINE_EVENTS
    const char* events_when = nullptr;  // ROVAROV_TEST_ENGINE_EVENTS_WHEN
    // Before judging, the engine has written this many lines starting so (what a wrong host
    // would answer has happened by then).
    const char* settle = nullptr;
    std::size_t settle_count = 0;
    const char* server = nullptr;        // a fixture as server.js in place of the real server
    const char* fixture_case = nullptr;  // its FIXTURE_CASE
    bool heartbeats = false;             // the host's heartbeat found it: scripts were asked
};

class AfterStart : public Program, public ::testing::WithParamInterface<AfterStartCase> {};

TEST_P(AfterStart, EndsOnTheInterfaceOrADutchMessage) {
    const auto& c = GetParam();
    if (c.crash_ms) {
        use_real_server_with("around_reference.js");
        put_env(L"FIXTURE_CRASH_MS", fs::path(c.crash_ms));
    } else if (c.server) {
        use_fixture(c.server);
        if (c.fixture_case) put_env(L"FIXTURE_CASE", fs::path(c.fixture_case));
    } else {
        use_real_server();
    }
    if (c.fault) put_env(L"ROVAROV_TEST_ENGINE_FAULT", fs::path(c.fault));
    if (c.events) put_env(L"ROVAROV_TEST_ENGINE_EVENTS", fs::path(c.events));
    if (c.events_when) put_env(L"ROVAROV_TEST_ENGINE_EVENTS_WHEN", fs::path(c.events_when));
    start();
    const std::string script = "window.showStartupError && window.showStartupError(\"" + c.shown + "\")";
    ASSERT_TRUE(eventually([&] { return startup_log().size() >= 2 + c.log.size(); }, 120s)) << contents(engine_log());
    if (c.settle) {
        ASSERT_TRUE(eventually([&] { return engine_count(c.settle) >= c.settle_count; })) << contents(engine_log());
    }
    if (!c.shown.empty()) {
        ASSERT_TRUE(eventually([&] { return engine_has("script ") && engine_line("script ").ends_with(script); }))
            << contents(engine_log());
    }

    const auto log = startup_log();
    ASSERT_EQ(log.size(), 2 + c.log.size());
    EXPECT_EQ(log[0].message, resources_line());
    EXPECT_TRUE(std::regex_match(log[1].message, std::regex("lokale server op poort [0-9]+"))) << log[1].message;
    for (std::size_t i = 0; i < c.log.size(); ++i) EXPECT_EQ(log[2 + i].message, c.log[i]);

    // No engine error page, and the splash colour before anything is drawn.
    EXPECT_LT(engine_index("setting IsBuiltInErrorPageEnabled 0"), engine_index("navigate "));
    EXPECT_FALSE(engine_has("setting IsBuiltInErrorPageEnabled 1"));
    EXPECT_EQ(engine_line("controller "), "controller window background 255 20 18 15");
    EXPECT_LT(engine_index("controller "), engine_index("navigate "));
    if (!c.shown.empty()) {
        // Back on the splash page, with the message run in it once it had loaded.
        EXPECT_EQ(engine()[engine_last("navigate ")], "navigate http://rovarov.localhost/index.html");
        EXPECT_LT(engine_last("navigate "), engine_last("completed "));
        EXPECT_LT(engine_last("completed "), engine_last("script "));
    }
    if (c.heartbeats) {
        EXPECT_GE(heartbeats(), 2u) << "a hung page found without the heartbeat";
    }
    close_and_expect_clean_exit(main_window());
    EXPECT_EQ(startup_log().size(), 2 + c.log.size()) << "exit logs nothing";
    EXPECT_EQ(standard_error(), "");
}

const std::string reloaded = "weergave opnieuw geladen na een fout";

INSTANTIATE_TEST_SUITE_P(
    Faults, AfterStart,
    ::testing::Values(AfterStartCase{"CrashAfterThePort",
                                     nullptr,
                                     "3000",
                                     {"fout: De lokale server is onverwacht gestopt (code 3)."},
                                     "De lokale server is onverwacht gestopt (code 3)."},
                      // The engine fails the navigation as for a port nobody listens on.
                      AfterStartCase{"DeadPort",
                                     "navigation",
                                     nullptr,
                                     {"fout: De pagina van de lokale server laadde niet."},
                                     "De pagina van de lokale server laadde niet."},
                      // The navigation never commits, as with a server that accepts and never answers.
                      AfterStartCase{"StoppedServer",
                                     "hang",
                                     nullptr,
                                     {"fout: De pagina van de lokale server reageerde niet op tijd."},
                                     "De pagina van de lokale server reageerde niet op tijd."},
                      AfterStartCase{"WebContentProcessKilledTwice",
                                     "render",
                                     nullptr,
                                     {reloaded, "fout: De weergave van de app stopte onverwacht."},
                                     "De weergave van de app stopte onverwacht."},
                      AfterStartCase{"BrowserProcessExits", "browser", nullptr, {reloaded}, ""},
                      // A navigation the policy refuses still completes (as cancelled) while the program's own
                      // is under way: the program's still has its bound.
                      AfterStartCase{"StoppedServerWhileAPageNavigationIsRefused",
                                     "hang",
                                     nullptr,
                                     {"fout: De pagina van de lokale server reageerde niet op tijd."},
                                     "De pagina van de lokale server reageerde niet op tijd.",
                                     "navigation http://127.0.0.2:9/away 0 0",
                                     "loading"},
                      // A hung page is reported again and again while it stays hung: one hang, one recovery,
                      // and the interface again once the reload has loaded it.
                      AfterStartCase{"WebContentProcessHangs",
                                     "unresponsive",
                                     nullptr,
                                     {reloaded},
                                     "",
                                     nullptr,
                                     nullptr,
                                     "fetched http://127.0.0.1:",
                                     2},
                      // The page's script loops for good and nobody gives input: the heartbeat finds it,
                      // the reload brings the loop back, and then the message.
                      AfterStartCase{.name = "InterfacePageLoopsWithNoInput",
                                     .fault = "loop",
                                     .crash_ms = nullptr,
                                     .log = {reloaded, "fout: De weergave van de app stopte onverwacht."},
                                     .shown = "De weergave van de app stopte onverwacht.",
                                     .heartbeats = true},
                      // The window policy refuses the redirect: the page did not load, and says so at once.
                      AfterStartCase{.name = "InterfaceRedirectedToAnotherHost",
                                     .fault = nullptr,
                                     .crash_ms = nullptr,
                                     .log = {"fout: De pagina van de lokale server laadde niet."},
                                     .shown = "De pagina van de lokale server laadde niet.",
                                     .server = "interface_page.js",
                                     .fixture_case = "redirect_away"},
                      // An error status with a page as its body: the engine shows it as loaded.
                      AfterStartCase{.name = "InterfaceAnswers500",
                                     .fault = nullptr,
                                     .crash_ms = nullptr,
                                     .log = {"fout: De pagina van de lokale server laadde niet."},
                                     .shown = "De pagina van de lokale server laadde niet.",
                                     .server = "interface_page.js",
                                     .fixture_case = "error_500"}),
    [](const auto& info) { return std::string(info.param.name); });

// What the engine reports as a failed navigation but is none: the interface stays, nothing is
// logged, no message replaces it.
struct StaysCase {
    const char* name;
    const char* events;  // ROVAROV_TEST_ENGINE_EVENTS, or none
    const char* fault;   // ROVAROV_TEST_ENGINE_FAULT, or none
    const char* settle;  // the engine's line that shows the case has played
};

class InterfaceStays : public Program, public ::testing::WithParamInterface<StaysCase> {};

TEST_P(InterfaceStays, AfterWhatTheEngineReports) {
    const auto& c = GetParam();
    use_real_server();
    if (c.events) put_env(L"ROVAROV_TEST_ENGINE_EVENTS", fs::path(c.events));
    if (c.fault) put_env(L"ROVAROV_TEST_ENGINE_FAULT", fs::path(c.fault));
    start();
    HWND window = main_window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(eventually([&] { return engine_has(c.settle); })) << contents(engine_log());
    // Whatever a host would make of it happens within the engine's retry bound (5 s) and a margin.
    std::this_thread::sleep_for(8s);
    const auto log = startup_log();
    ASSERT_EQ(log.size(), 2u) << log.back().message;
    EXPECT_EQ(engine_count("navigate http://rovarov.localhost/"), 1u) << "only the start page";
    EXPECT_FALSE(engine_has("script ")) << contents(engine_log());
    EXPECT_TRUE(eventually([&] { return colour_at_middle(window) == interface_colour; }))
        << std::hex << colour_at_middle(window);
    ASSERT_TRUE(::PostMessageW(window, WM_CLOSE, 0, 0));
    const auto code = exit_code();
    ASSERT_TRUE(code) << "the program did not end\n" << contents(engine_log());
    EXPECT_EQ(*code, 0u);
    EXPECT_EQ(standard_error(), "");
}

INSTANTIATE_TEST_SUITE_P(Reports, InterfaceStays,
                         ::testing::Values(StaysCase{"DownloadLink", "download-link {page}recording.ts", nullptr,
                                                     "download cancel 1 handled 1"},
                                           StaysCase{"PopUpTurnedAway", "new-window http://127.0.0.2:9/popup 0",
                                                     nullptr, "completed 3 failed"},
                                           StaysCase{"RefusedNavigation", "navigation http://127.0.0.2:9/away 0 0",
                                                     nullptr, "completed 3 failed 14"},
                                           StaysCase{"EngineRetry", nullptr, "retry", "fetched http://127.0.0.1:"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The documentation leaves open whether NavigationStarting comes inside Navigate or after it
// returned; the program's navigations reach the interface either way.
class NavigationStartingComes : public Program, public ::testing::WithParamInterface<const char*> {};

TEST_P(NavigationStartingComes, TheProgramStillReachesTheInterface) {
    use_real_server();
    put_env(L"ROVAROV_TEST_ENGINE_STARTING", fs::path(GetParam()));
    start();
    ASSERT_TRUE(eventually([&] { return engine_has("fetched http://127.0.0.1:"); })) << contents(engine_log());
    const auto page = engine_line("navigate http://127.0.0.1:").substr(std::string("navigate ").size());
    EXPECT_EQ(engine_line("starting http://rovarov.localhost/"),
              "starting http://rovarov.localhost/index.html cancel 0");
    EXPECT_EQ(engine_line("starting http://127.0.0.1:"), "starting " + page + " cancel 0");
    EXPECT_EQ(startup_log().size(), 2u);
    HWND window = main_window();
    EXPECT_TRUE(eventually([&] { return colour_at_middle(window) == interface_colour; }));
    close_and_expect_clean_exit(window);
}

INSTANTIATE_TEST_SUITE_P(Modes, NavigationStartingComes, ::testing::Values("after", "inside"),
                         [](const auto& info) { return std::string(info.param); });

// The browser process gone: a new environment and web view, back on the interface.
TEST_F(Program, AfterTheBrowserProcessTheInterfaceIsShownInANewView) {
    use_real_server();
    put_env(L"ROVAROV_TEST_ENGINE_FAULT", fs::path("browser"));
    start();
    ASSERT_TRUE(eventually([&] { return engine_count("navigate http://127.0.0.1:") == 2; })) << contents(engine_log());
    EXPECT_EQ(engine_count("environment "), 2u);
    EXPECT_EQ(engine_count("controller "), 2u);
    EXPECT_LT(engine_index("process failed 0"), engine_last("navigate http://127.0.0.1:"));
    EXPECT_EQ(engine()[engine_index("navigate http://127.0.0.1:")],
              engine()[engine_last("navigate http://127.0.0.1:")]);
    close_and_expect_clean_exit(main_window());
}

// The browser process exits at other moments of the window's life: the new view ends where the
// window was going, the interface or the message, however the old one was left.
struct BrowserExitCase {
    const char* name;
    const char* moment;   // ROVAROV_TEST_ENGINE_BROWSER_EXIT
    const char* fixture;  // a fixture server, or none for the real one
    const char* load_ms;  // ROVAROV_TEST_ENGINE_LOAD_MS, or none
    std::string shown;    // the message on the splash at the end, or none for the interface
};

class BrowserExit : public Program, public ::testing::WithParamInterface<BrowserExitCase> {};

TEST_P(BrowserExit, TheNewViewShowsWhatTheWindowWasShowing) {
    const auto& c = GetParam();
    if (c.fixture)
        use_fixture(c.fixture);
    else
        use_real_server();
    put_env(L"ROVAROV_TEST_ENGINE_BROWSER_EXIT", fs::path(c.moment));
    if (c.load_ms) put_env(L"ROVAROV_TEST_ENGINE_LOAD_MS", fs::path(c.load_ms));
    start();
    // Judged on one reading of the engine's log, which grows meanwhile: the last line with the
    // prefix, after the browser process exited.
    const auto last_after_exit = [](const std::vector<std::string>& lines, const std::string& prefix) {
        std::optional<std::size_t> exited, last;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (!exited && lines[i].starts_with("process failed 0")) exited = i;
            if (exited && lines[i].starts_with(prefix)) last = i;
        }
        return last ? std::optional<std::string>(lines[*last]) : std::nullopt;
    };
    std::optional<std::string> seen;
    if (c.shown.empty()) {
        ASSERT_TRUE(eventually(
            [&] { return (seen = last_after_exit(engine(), "fetched http://127.0.0.1:")).has_value(); }, 120s))
            << contents(engine_log());
        // The new view's page is the interface as its server answered it.
        EXPECT_NE(seen->find(" 200 "), std::string::npos) << *seen;
    } else {
        const std::string script = "window.showStartupError && window.showStartupError(\"" + c.shown + "\")";
        ASSERT_TRUE(eventually(
            [&] {
                seen = last_after_exit(engine(), "script ");
                return seen && seen->ends_with(script);
            },
            120s))
            << contents(engine_log());
        // On the splash page of the new view, the message run once it had loaded.
        const auto lines = engine();
        const auto last_in = [&](const std::string& prefix) {
            std::size_t at = 0;
            for (std::size_t i = 0; i < lines.size(); ++i)
                if (lines[i].starts_with(prefix)) at = i;
            return at;
        };
        EXPECT_EQ(lines[last_in("navigate ")], "navigate http://rovarov.localhost/index.html");
        EXPECT_LT(last_in("completed "), last_in("script "));
    }
    EXPECT_EQ(engine_count("environment "), 2u);
    close_and_expect_clean_exit(main_window());
    put_env(L"ROVAROV_TEST_ENGINE_BROWSER_EXIT", std::nullopt);
    EXPECT_EQ(standard_error(), "");
}

INSTANTIATE_TEST_SUITE_P(Moments, BrowserExit,
                         ::testing::Values(
                             // The port comes while the splash still loads: the navigation waits for its first frame
                             // when the browser process exits.
                             BrowserExitCase{"WhileTheInterfaceWaitsForTheSplash", "start-page", nullptr, "3000", ""},
                             // The port comes after the new view was made.
                             BrowserExitCase{"BeforeThePort", "start-page", "slow_announce.js", nullptr, ""},
                             BrowserExitCase{"OnAFailedStartsMessage", "script", "error_line.js", nullptr,
                                             "Lokale server: EADDRINUSE"}),
                         [](const auto& info) { return std::string(info.param.name); });

// No new view can be made after the browser process exited: the program ends with a failure
// and the log says why in Dutch.
TEST_F(Program, WithoutANewViewTheProgramEndsWithTheReason) {
    use_real_server();
    put_env(L"ROVAROV_TEST_ENGINE_FAULT", fs::path("browser"));
    put_env(L"ROVAROV_TEST_ENGINE_FAIL", fs::path("environment-again"));
    start();
    EXPECT_EQ(exit_code(), 1u);
    const auto log = startup_log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_TRUE(std::regex_match(log[1].message, std::regex("lokale server op poort [0-9]+"))) << log[1].message;
    EXPECT_EQ(log[2].message, "fout: De weergave van de app stopte onverwacht.");
    EXPECT_NE(standard_error().find("the web view could not be made anew"), std::string::npos);
    HANDLE server = server_of(pid());
    EXPECT_FALSE(server) << "the server ended with the program";
    if (server) ::CloseHandle(server);
}

// From its first frame the web view shows the splash colour, never the engine's white: the
// engine keeps its first frame on screen a while, so a colour given too late would show as white.
TEST_F(Program, TheFirstFrameIsTheSplashColour) {
    use_fixture("announce.js");
    put_env(L"ROVAROV_TEST_ENGINE_FIRST_FRAME_MS", fs::path("3000"));
    put_env(L"ROVAROV_TEST_ENGINE_LOAD_MS", fs::path("3000"));
    start();
    HWND window = main_window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(eventually([&] { return engine_has("controller "); })) << contents(engine_log());
    const COLORREF splash = RGB(0x14, 0x12, 0x0f);
    std::vector<COLORREF> seen;
    for (int i = 0; i < 20; ++i) {
        seen.push_back(colour_at_middle(window));
        std::this_thread::sleep_for(100ms);
    }
    put_env(L"ROVAROV_TEST_ENGINE_FIRST_FRAME_MS", std::nullopt);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), splash), static_cast<std::ptrdiff_t>(seen.size()))
        << "white is " << std::hex << RGB(0xff, 0xff, 0xff) << ", seen first " << seen.front();
    close_and_expect_clean_exit(window);
}

// A runtime without ICoreWebView2Controller2 keeps its own background; nothing else changes.
TEST_F(Program, AnOlderRuntimeStartsWithoutTheBackground) {
    use_fixture("announce.js");
    put_env(L"ROVAROV_TEST_ENGINE_OLD", fs::path("1"));
    start();
    ASSERT_TRUE(eventually([&] { return engine_has("navigate http://127.0.0.1:"); })) << contents(engine_log());
    EXPECT_FALSE(engine_has("background "));
    close_and_expect_clean_exit(main_window());
}

// Page full screen covers the monitor without a frame, then the window is as it was.
TEST_F(Program, PageFullScreenCoversTheMonitorAndReturns) {
    use_real_server();
    put_env(L"ROVAROV_TEST_ENGINE_FAULT", fs::path("fullscreen"));
    put_env(L"ROVAROV_TEST_ENGINE_FULLSCREEN_MS", fs::path("4000"));
    start();
    HWND window = main_window();
    ASSERT_TRUE(window);
    RECT before{};
    ::GetWindowRect(window, &before);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
    const auto covers = [&] {
        RECT now{};
        ::GetWindowRect(window, &now);
        return ::EqualRect(&now, &monitor.rcMonitor) &&
               !(::GetWindowLongPtrW(window, GWL_STYLE) & static_cast<LONG_PTR>(WS_CAPTION));
    };
    ASSERT_TRUE(eventually(covers)) << contents(engine_log());
    ASSERT_TRUE(eventually([&] {
        RECT now{};
        ::GetWindowRect(window, &now);
        return ::EqualRect(&now, &before) != FALSE;
    }));
    EXPECT_EQ(static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE)) & WS_OVERLAPPEDWINDOW,
              static_cast<DWORD>(WS_OVERLAPPEDWINDOW));
    close_and_expect_clean_exit(window);
}

}  // namespace

int main(int argc, char** argv) {
    // Sizes of a per-monitor-aware window read right only from a process that is DPI-aware too.
    if (std::getenv("ROVAROV_DPI_AWARE")) ::SetProcessDPIAware();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
