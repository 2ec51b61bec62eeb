// The contract host: a small application on the shell's public interface alone, driven by the
// contract suite through its standard streams (protocol.hpp). It decides nothing itself: it
// makes the calls it is told to, from the thread it is told to, and says what came back.
//   shell_contract_host <port of the test's server> [hook=fail] [hook-window=<label>]
//                       [hook-navigate=<address>] [hook-script=<token>] [input=stdio]
#include <array>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "native.hpp"
#include "protocol.hpp"
#include "shell/shell.hpp"
#include "system/pipe.hpp"

namespace {

using shell::RunEventKind;

std::mutex output;

void say(const std::string& line) {
    std::lock_guard lock(output);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void say_result(const std::string& command, const shell::Result<void>& result) {
    say("result " + command + (result ? " ok" : " error " + result.error().description));
}

std::string_view name_of(RunEventKind kind) {
    switch (kind) {
        case RunEventKind::ready: return "ready";
        case RunEventKind::window_close_requested: return "window_close_requested";
        case RunEventKind::window_destroyed: return "window_destroyed";
        case RunEventKind::exit_requested: return "exit_requested";
        case RunEventKind::exit: return "exit";
        case RunEventKind::page_load_failed: return "page_load_failed";
        case RunEventKind::page_load_timed_out: return "page_load_timed_out";
        case RunEventKind::page_committed: return "page_committed";
        case RunEventKind::web_process_ended: return "web_process_ended";
        case RunEventKind::view_replaced: return "view_replaced";
        case RunEventKind::view_lost: return "view_lost";
    }
    return "unknown";
}

constexpr std::string_view start_page =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>start</title></head>"
    "<body style=\"background:#14120f;color:#f3ede3\">start</body></html>";

shell::WindowSpec window_spec(const std::string& label) {
    return {.label = label,
            .start_page = "index.html",
            .title = label,
            .inner_size = {640, 480},
            .min_inner_size = {320, 240},
            .background = 0x14120f};
}

struct Host {
    int port = 0;
    std::map<std::string, std::string, std::less<>> options;
    shell::Context* context = nullptr;  // from the start-up hook on

    std::string script(std::string_view token) const { return contract::reporting_script(port, token); }
    shell::Window window(const std::string& label) const { return shell::Window(*context, label); }
    void on_ui(std::function<void()> task) const {
        if (auto posted = context->post(std::move(task)); !posted) say_result("post", posted);
    }
    void command(const std::string& line);
};

void Host::command(const std::string& line) {
    std::istringstream words(line);
    std::string name, label, argument;
    words >> name >> label >> argument;
    if (name == "navigate") {
        on_ui([=, this] { say_result(name, window(label).navigate(argument)); });
    } else if (name == "script") {
        // From this reader thread: not the UI thread.
        say_result(name, window(label).evaluate_script(script(argument)));
    } else if (name == "script-ui") {
        on_ui([=, this] { say_result(name, window(label).evaluate_script(script(argument))); });
    } else if (name == "scripts") {
        // From a thread of their own, one after another.
        std::thread([=, this] {
            std::istringstream tokens(argument);
            shell::Result<void> all;
            for (std::string token; all && std::getline(tokens, token, ',');)
                all = window(label).evaluate_script(script(token));
            say_result(name, all);
        }).join();
    } else if (name == "reload") {
        on_ui([=, this] { say_result(name, window(label).reload()); });
    } else if (name == "create") {
        on_ui([=, this] {
            auto created = context->create_window(window_spec(label));
            say_result(name, created ? shell::Result<void>() : std::unexpected(created.error()));
        });
    } else if (name == "close") {
        on_ui(
            [=] { say("result close " + std::string(contract::user_closes(label) ? "ok" : "error no such window")); });
    } else if (name == "post-order") {
        // Tasks posted from another thread run in the order posted.
        const int count = std::stoi(argument);
        std::thread([=, this] {
            auto seen = std::make_shared<std::vector<int>>();
            for (int i = 0; i < count; ++i)
                if (auto posted = context->post([seen, i] { seen->push_back(i); }); !posted)
                    return say_result(name, posted);
            auto posted = context->post([=] {
                std::string order;
                for (int i : *seen) order += std::to_string(i) + ",";
                bool in_order = static_cast<int>(seen->size()) == count;
                for (int i = 0; in_order && i < count; ++i) in_order = (*seen)[static_cast<std::size_t>(i)] == i;
                say("result " + name + (in_order ? " ok" : " error ran as " + order));
            });
            if (!posted) say_result(name, posted);
        }).join();
    } else if (name == "post-inline") {
        // Posted on the UI thread itself, a task runs at once.
        on_ui([=, this] {
            bool ran = false;
            auto posted = context->post([&ran] { ran = true; });
            say("result " + name + (!posted ? " error " + posted.error().description : ran ? " ok" : " error queued"));
        });
    } else if (name == "misuse") {
        // Calls that must fail, each by name.
        on_ui([=, this] {
            say_result("navigate-unknown", window("nobody").navigate("http://127.0.0.1:1/"));
            say_result("reload-unknown", window("nobody").reload());
            say_result("script-unknown", window("nobody").evaluate_script("1"));
            auto twice = context->create_window(window_spec(label));
            say_result("create-existing", twice ? shell::Result<void>() : std::unexpected(twice.error()));
        });
    } else {
        say("result " + name + " error unknown command");
    }
}

}  // namespace

int main(int argc, char** argv) {
    auto host = std::make_shared<Host>();
    host->port = argc > 1 ? std::atoi(argv[1]) : 0;
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        const auto equals = option.find('=');
        host->options[option.substr(0, equals)] = equals == std::string::npos ? "" : option.substr(equals + 1);
    }

    shell::AppConfig config;
    config.product_name = "Shell contract";
    config.version = "1.0.0";
    config.identifier = "nl.rovarov.tv.contract";
    config.assets.emplace("/index.html", shell::Asset{"text/html; charset=utf-8", start_page});
    config.windows.push_back(window_spec(std::string(contract::main_window)));

    shell::Builder builder{.setup = [host](shell::Context& context) -> shell::Result<void> {
        host->context = &context;
        say("hook");
        const auto& options = host->options;
        if (options.contains("hook") && options.at("hook") == "fail")
            return std::unexpected(shell::Error{"asked to fail"});
        if (auto it = options.find("hook-window"); it != options.end()) {
            auto created = context.create_window(window_spec(it->second));
            say_result("create", created ? shell::Result<void>() : std::unexpected(created.error()));
        }
        const auto main = host->window(std::string(contract::main_window));
        if (auto it = options.find("hook-navigate"); it != options.end())
            say_result("navigate", main.navigate(it->second));
        if (auto it = options.find("hook-script"); it != options.end())
            say_result("script", main.evaluate_script(host->script(it->second)));
        return {};
    }};

    auto app = shell::build(std::move(builder), std::move(config));
    if (!app) {
        say("result build error " + app.error().description);
        return 2;
    }
    std::move(*app).run([host](shell::Context& context, const shell::RunEvent& event) {
        say("event " + std::string(name_of(event.kind)) + " " +
            (event.window_label.empty() ? "-" : event.window_label) + " " + std::to_string(event.exit_code));
        if (event.kind == RunEventKind::ready) {
            // Commands from the suite, read on a thread of their own from now on.
            if (host->options.contains("input") && host->options.at("input") == "stdio") {
                // As a program would read its standard input: through the C library's stream.
                std::thread([host] {
                    for (std::string line; std::getline(std::cin, line);)
                        if (!line.empty()) host->command(line.back() == '\r' ? line.substr(0, line.size() - 1) : line);
                }).detach();
                return;
            }
            std::thread([host] {
                // Never closed: the process ends with the loop, and the handle is not ours.
                static const sys::UniqueHandle input(contract::standard_input());
                std::array<char, 4096> buffer;
                std::string pending;
                for (;;) {
                    auto n = sys::read_some(input, buffer);
                    if (!n || *n == 0) return;
                    pending.append(buffer.data(), *n);
                    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
                        std::string line = pending.substr(0, end);
                        pending.erase(0, end + 1);
                        if (!line.empty() && line.back() == '\r') line.pop_back();
                        if (!line.empty()) host->command(line);
                    }
                }
            }).detach();
        }
        // Once the loop has ended, nothing is taken any more.
        if (event.kind == RunEventKind::exit) say_result("post-after-exit", context.post([] {}));
    });
}
