// The suite under Wine with the WebView2 test engine, which runs no script: what it was asked to
// run, in which document, and what the host's handlers answered stand in its log.
#include <windows.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "platform.hpp"

namespace contract {
namespace fs = std::filesystem;

fs::path host_program() { return CONTRACT_HOST; }

void set_variable(const char* name, const std::optional<std::string>& value) {
    const std::wstring wide_name(name, name + std::strlen(name));
    const auto wide_value = value ? fs::path(*value).wstring() : std::wstring();
    ::SetEnvironmentVariableW(wide_name.c_str(), value ? wide_value.c_str() : nullptr);
}

namespace {

fs::path engine_log(const fs::path& folder) { return folder / "engine.log"; }

std::vector<std::string> engine_lines(const fs::path& folder) {
    std::ifstream file(engine_log(folder), std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

// "http://127.0.0.1:5000/page/a" → "/page/a"
std::string path_of(const std::string& uri) {
    const auto authority = uri.find("://");
    if (authority == std::string::npos) return uri;
    const auto path = uri.find('/', authority + 3);
    return path == std::string::npos ? "/" : uri.substr(path, uri.find_first_of("?#", path) - path);
}

}  // namespace

void prepare_environment(const fs::path& folder) {
    // The runtime lookup finds the test engine here, as the real runtime honours the variable.
    set_variable("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", CONTRACT_ENGINE_FOLDER);
    set_variable("WEBVIEW2_USER_DATA_FOLDER", (folder / "EBWebView").string());
    set_variable("ROVAROV_TEST_ENGINE_LOG", engine_log(folder).string());
    for (const char* name : {"ROVAROV_TEST_ENGINE_LOAD_MS", "ROVAROV_TEST_ENGINE_FAIL", "ROVAROV_TEST_ENGINE_EVENTS",
                             "ROVAROV_TEST_ENGINE_FAULT", "ROVAROV_TEST_ENGINE_OLD"})
        set_variable(name, std::nullopt);
}

void write_line(const sys::UniqueHandle& pipe, const std::string& line) {
    const std::string bytes = line + "\n";
    DWORD written = 0;
    ::WriteFile(reinterpret_cast<HANDLE>(pipe.get()), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                nullptr);
}

std::vector<ScriptRun> script_runs(const LoopbackServer&, const fs::path& folder) {
    // A script runs in the document the last completed navigation brought (engine.cpp records
    // "fetched"/"served" for a navigation's address, then "completed", and "script" when asked).
    std::vector<ScriptRun> runs;
    std::string address, document;
    int n = 0;
    for (const auto& line : engine_lines(folder)) {
        std::istringstream words(line);
        std::string what, first;
        words >> what >> first;
        if (what == "fetched" || what == "served") {
            address = first;
        } else if (what == "completed") {
            document = line.ends_with(" failed") ? "" : path_of(address);
            n = 0;
        } else if (what == "script") {
            const auto at = line.find("token=");
            if (at == std::string::npos) continue;
            const auto end =
                line.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-", at + 6);
            runs.push_back({line.substr(at + 6, end - at - 6), ++n, document});
        }
    }
    return runs;
}

// The engine raises the page's request once the first page off the built-in origin has loaded.
void arrange_page_ask(Ask ask, const std::string& url) {
    set_variable("ROVAROV_TEST_ENGINE_EVENTS",
                 ask == Ask::navigation ? "navigation " + url + " 0 0" : "new-window " + url + " 0");
}

std::optional<bool> page_ask_loaded(Ask ask, const std::string& url, const std::vector<std::string>&,
                                    const std::vector<ScriptRun>&, const fs::path& folder) {
    const std::string event =
        ask == Ask::navigation ? "event navigation " + url + " 0 0 -> " : "event new-window " + url + " 0 -> ";
    for (const auto& line : engine_lines(folder)) {
        if (!line.starts_with(event)) continue;
        const auto answer = line.substr(event.size());
        return ask == Ask::navigation ? answer == "cancel 0" : answer == "handled 0";
    }
    return std::nullopt;
}

// After each page from the network, its render process exits (engine.cpp, FAULT=render).
void arrange_web_process_end() { set_variable("ROVAROV_TEST_ENGINE_FAULT", "render"); }
void provoke_web_process_end(long) {}

void arrange_endless_loop() { set_variable("ROVAROV_TEST_ENGINE_FAULT", "loop"); }

}  // namespace contract
