#pragma once
// The test's own HTTP server on 127.0.0.1, on a port the system picks. It serves the pages the
// cases load and records every request, in the order they arrived.
//   /page/<name>          a page titled <name>
//   /hold/<name>          the same, answered only once release(<name>) (or a bound) came
//   /asks/<what>?to=<url> a page that, as it loads, navigates itself (what = navigation) or
//                         opens a window (what = new-window) to <url> without a user gesture,
//                         and a second later reports /ran?token=stayed
//   /ran?…                a script's report (protocol.hpp): 204
// Anything else is 404.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace contract {

class LoopbackServer {
public:
    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // The request targets (path and query) so far.
    std::vector<std::string> requests() const;
    // Waits, within the bound, until the requests so far satisfy `done`.
    bool wait_for(const std::function<bool(const std::vector<std::string>&)>& done, std::chrono::seconds bound);
    void release(const std::string& name);

private:
    void accept_loop();
    void answer(std::intptr_t connection);

    std::intptr_t listener_ = -1;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> requests_;
    std::set<std::string> released_;
    bool stopping_ = false;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

// A port on which nothing listens: one the system handed out and took back.
int dead_port();

}  // namespace contract
