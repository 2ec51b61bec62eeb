// The suite under WebKitGTK: the pages' scripts report to the test's server.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "../integration/process_probe.hpp"
#include "platform.hpp"

namespace contract {
namespace fs = std::filesystem;

fs::path host_program() { return CONTRACT_HOST; }

void set_variable(const char* name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

void prepare_environment(const fs::path& folder) {
    // WebKit keeps its caches and web storage under these; none of it outside the case's folder.
    set_variable("XDG_DATA_HOME", (folder / "data").string());
    set_variable("XDG_CACHE_HOME", (folder / "cache").string());
    set_variable("XDG_CONFIG_HOME", (folder / "config").string());
}

void write_line(const sys::UniqueHandle& pipe, const std::string& line) {
    const std::string bytes = line + "\n";
    for (std::size_t sent = 0; sent < bytes.size();) {
        const auto n = ::write(static_cast<int>(pipe.get()), bytes.data() + sent, bytes.size() - sent);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

namespace {

std::string query_value(const std::string& target, const std::string& key) {
    const std::string needle = key + "=";
    for (auto at = target.find('?'); at != std::string::npos && at < target.size();) {
        ++at;
        const auto end = std::min(target.find('&', at), target.size());
        if (target.compare(at, needle.size(), needle) == 0)
            return target.substr(at + needle.size(), end - at - needle.size());
        at = end;
    }
    return {};
}

std::string percent_decoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

std::vector<ScriptRun> script_runs(const LoopbackServer& server, const fs::path&) {
    std::vector<ScriptRun> runs;
    for (const auto& target : server.requests())
        if (target.starts_with("/ran?"))
            runs.push_back({query_value(target, "token"), std::atoi(query_value(target, "n").c_str()),
                            percent_decoded(query_value(target, "in"))});
    return runs;
}

// The page itself asks (loopback_server.hpp, /asks/).
void arrange_page_ask(Ask, const std::string&) {}

std::optional<bool> page_ask_loaded(Ask, const std::string&, const std::vector<std::string>& requests_of_target,
                                    const std::vector<ScriptRun>& runs, const fs::path&) {
    if (!requests_of_target.empty()) return true;
    for (const auto& run : runs)
        if (run.token == "stayed") return false;
    return std::nullopt;
}

void arrange_web_process_end() {}

void provoke_web_process_end(long host_pid) {
    // WebKit's web content processes descend from the host, through bubblewrap when sandboxed;
    // the kernel shows the name cut to 15 bytes.
    for (const auto& [pid, start] : probe::descendants(host_pid))
        if (probe::name_of(pid) == "WebKitWebProces") ::kill(static_cast<pid_t>(pid), SIGKILL);
}

// WebKitGTK runs the page's own loop.
void arrange_endless_loop() {}

}  // namespace contract
