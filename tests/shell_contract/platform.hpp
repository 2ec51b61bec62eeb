#pragma once
// What differs between the two builds of the suite: how the host is started and how what a page
// did is seen. WebKitGTK runs the pages' scripts, so they report to the test's server; the
// WebView2 test engine runs none and writes down instead what it was asked, in its log
// (tests/windows/test_engine/engine.cpp), and raises the page's own requests from there.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "loopback_server.hpp"
#include "system/handle.hpp"

namespace contract {

// One script run: its token, its place among the scripts run in that document (1 for the
// first), and the document's path.
struct ScriptRun {
    std::string token;
    int n = 0;
    std::string document;
};

std::filesystem::path host_program();
// The environment the host of one case gets, its files kept in `folder`.
void prepare_environment(const std::filesystem::path& folder);
void set_variable(const char* name, const std::optional<std::string>& value);
void write_line(const sys::UniqueHandle& pipe, const std::string& line);

std::vector<ScriptRun> script_runs(const LoopbackServer& server, const std::filesystem::path& folder);

// A page's request of its window without a user gesture: to go to an address, or to open one
// in a new window. Arranged before the host starts; its outcome is none while undecided.
enum class Ask { navigation, new_window };
void arrange_page_ask(Ask ask, const std::string& url);
std::optional<bool> page_ask_loaded(Ask ask, const std::string& url, const std::vector<std::string>& requests_of_target,
                                    const std::vector<ScriptRun>& runs, const std::filesystem::path& folder);

// The page's web content process ending by itself, as the system's memory killer would end it.
void arrange_web_process_end();
void provoke_web_process_end(long host_pid);
// The pages from the test's server under /loop/ run a script that never yields (the test engine
// runs no script: it plays the loop for every page from the network).
void arrange_endless_loop();

}  // namespace contract
