#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "process_probe.hpp"

namespace probe {

const int killed_status = 128 + SIGKILL;

std::optional<int> wait_for_exit(long pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        // The test process is the server's parent, so it can reap it.
        const pid_t done = ::waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
        if (done == pid) return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
        if (done < 0 && errno != EINTR) return -1;
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

namespace {

struct Stat {
    char state = 0;
    long parent = 0;
    unsigned long long start = 0;
};

// proc(5): /proc/<pid>/stat, the name (in parentheses, may hold anything) skipped.
std::optional<Stat> read_stat(long pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), {});
    const auto end = text.rfind(") ");
    if (end == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(end + 2));
    Stat stat;
    std::string skip;
    fields >> stat.state >> stat.parent;
    for (int field = 5; field < 22; ++field) fields >> skip;  // up to starttime, field 22
    fields >> stat.start;
    if (!fields || stat.state == 'Z') return std::nullopt;
    return stat;
}

}  // namespace

std::map<long, unsigned long long> descendants(long pid) {
    std::map<long, std::vector<long>> children;
    std::map<long, unsigned long long> starts;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const long child = std::stol(name);
        if (auto stat = read_stat(child)) {
            children[stat->parent].push_back(child);
            starts[child] = stat->start;
        }
    }
    std::map<long, unsigned long long> found;
    for (std::vector<long> todo{pid}; !todo.empty();) {
        const long parent = todo.back();
        todo.pop_back();
        for (long child : children[parent]) {
            found[child] = starts[child];
            todo.push_back(child);
        }
    }
    return found;
}

bool is_running(long pid, unsigned long long start) {
    const auto stat = read_stat(pid);
    return stat && stat->start == start;
}

std::string name_of(long pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), {});
    const auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return {};
    return text.substr(open + 1, close - open - 1);
}

}  // namespace probe
