#include "loopback_server.hpp"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <stdexcept>

namespace contract {
namespace {

using namespace std::chrono_literals;

#ifdef _WIN32
using Socket = SOCKET;
void close_socket(std::intptr_t s) { ::closesocket(static_cast<SOCKET>(s)); }
struct Winsock {
    Winsock() {
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
    }
};
#else
using Socket = int;
void close_socket(std::intptr_t s) { ::close(static_cast<int>(s)); }
struct Winsock {};
#endif

// A socket bound to 127.0.0.1 on a port the system picks, and that port.
std::pair<std::intptr_t, int> bound_socket() {
    [[maybe_unused]] static Winsock started;
    const Socket s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot bind a loopback socket");
    return {static_cast<std::intptr_t>(s), ntohs(address.sin_port)};
}

void send_all(std::intptr_t connection, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const auto n =
            ::send(static_cast<Socket>(connection), bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

std::string page(const std::string& title, const std::string& script = {}) {
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body>" + title +
           (script.empty() ? "" : "<script>" + script + "</script>") + "</body></html>";
}

std::string response(int status, const std::string& type, const std::string& body, const std::string& headers = {}) {
    const char* reason = status == 200   ? "OK"
                         : status == 204 ? "No Content"
                         : status == 302 ? "Found"
                         : status == 500 ? "Internal Server Error"
                                         : "Not Found";
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + type + "\r\n" + headers +
           "Content-Length: " + std::to_string(body.size()) +
           "\r\nCache-Control: no-store\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n" + body;
}

std::string query_value(const std::string& target, const std::string& key) {
    const auto query = target.find('?');
    if (query == std::string::npos) return {};
    const std::string needle = key + "=";
    for (auto at = query + 1; at < target.size();) {
        const auto end = std::min(target.find('&', at), target.size());
        if (target.compare(at, needle.size(), needle) == 0)
            return target.substr(at + needle.size(), end - at - needle.size());
        at = end + 1;
    }
    return {};
}

}  // namespace

LoopbackServer::LoopbackServer() {
    std::tie(listener_, port_) = bound_socket();
    if (::listen(static_cast<Socket>(listener_), 16) != 0) throw std::runtime_error("cannot listen");
    acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackServer::~LoopbackServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // Closing does not wake a blocked accept everywhere; a last connection of our own does.
    const Socket wake = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<unsigned short>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(wake, reinterpret_cast<sockaddr*>(&address), sizeof address);
    acceptor_.join();
    close_socket(static_cast<std::intptr_t>(wake));
    close_socket(listener_);
    for (auto& connection : connections_) connection.join();
}

std::vector<std::string> LoopbackServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool LoopbackServer::wait_for(const std::function<bool(const std::vector<std::string>&)>& done,
                              std::chrono::seconds bound) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [&] { return done(requests_); });
}

void LoopbackServer::release(const std::string& name) {
    {
        std::lock_guard lock(mutex_);
        released_.insert(name);
    }
    changed_.notify_all();
}

void LoopbackServer::accept_loop() {
    for (;;) {
        const Socket connection = ::accept(static_cast<Socket>(listener_), nullptr, nullptr);
        std::lock_guard lock(mutex_);
        if (stopping_) {
            close_socket(static_cast<std::intptr_t>(connection));
            return;
        }
        connections_.emplace_back([this, connection] { answer(static_cast<std::intptr_t>(connection)); });
    }
}

void LoopbackServer::answer(std::intptr_t connection) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        const auto n = ::recv(static_cast<Socket>(connection), buffer, sizeof buffer, 0);
        if (n <= 0) break;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    const auto first = head.find(' '), second = head.find(' ', first + 1);
    if (first == std::string::npos || second == std::string::npos) {
        close_socket(connection);
        return;
    }
    const std::string target = head.substr(first + 1, second - first - 1);
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(target);
    }
    changed_.notify_all();

    const std::string path = target.substr(0, target.find('?'));
    std::string answer;
    if (path.starts_with("/page/")) {
        answer = response(200, "text/html; charset=utf-8", page(path.substr(6)));
    } else if (path.starts_with("/hold/")) {
        const std::string name = path.substr(6);
        // Under the test engine's own wait for an answer (10 s, WinHttpSetTimeouts in engine.cpp).
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 8s, [&] { return stopping_ || released_.contains(name); });
        lock.unlock();
        answer = response(200, "text/html; charset=utf-8", page(name));
    } else if (path.starts_with("/asks/")) {
        const std::string what = path.substr(6), to = query_value(target, "to");
        const std::string act = what == "new-window" ? "window.open('" + to + "');" : "location.href = '" + to + "';";
        const std::string stayed =
            "setTimeout(() => fetch('/ran?token=stayed&n=1&in=' + encodeURIComponent(location.pathname)), 1000);";
        answer = response(200, "text/html; charset=utf-8", page(what, act + stayed));
    } else if (path.starts_with("/loop/")) {
        // A page whose script never yields, with no input needed.
        answer = response(200, "text/html; charset=utf-8", page(path.substr(6), "for (;;) {}"));
    } else if (path.starts_with("/status/")) {
        // An HTTP error with a page as its body, as a server's error page has.
        const std::string code = path.substr(8);
        answer = response(std::stoi(code), "text/html; charset=utf-8", page("status " + code));
    } else if (path == "/redirect") {
        answer = response(302, "text/plain", "", "Location: " + query_value(target, "to") + "\r\n");
    } else if (path == "/ran") {
        answer = response(204, "text/plain", "");
    } else {
        answer = response(404, "text/plain", "not found");
    }
    send_all(connection, answer);
    close_socket(connection);
}

int dead_port() {
    const auto [s, port] = bound_socket();
    close_socket(s);
    return port;
}

}  // namespace contract
