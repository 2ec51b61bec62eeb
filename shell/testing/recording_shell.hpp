#pragma once
// A shell for tests: records what the program asks of it and answers from its settings.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/policy.hpp"
#include "shell/shell.hpp"

namespace shell::testing {

struct EvaluatedScript {
    std::string label;
    std::string script;
    std::chrono::system_clock::time_point at;  // the wall clock, comparable with the log's stamps
};

class RecordingShell final : public Context {
public:
    // What the shell answers.
    Result<sys::Path> resources = std::filesystem::path("/nonexistent");
    Result<sys::Path> data_dir = std::filesystem::path("/nonexistent");
    std::optional<Error> window_error;
    bool window_closed = false;  // evaluate_script then fails as for a closed window

    Result<sys::Path> resource_dir() override { return resources; }
    Result<sys::Path> local_data_dir() override { return data_dir; }
    Result<Window> create_window(const WindowSpec& settings) override;
    Result<void> navigate(std::string_view label, std::string_view url) override;
    Result<void> evaluate_script(std::string_view label, std::string script) override;
    Result<void> reload(std::string_view label) override;
    // Queued; the test runs the tasks as the UI thread would, with run_posted.
    Result<void> post(std::function<void()> task) override;
    // Kept until the test runs them with run_timers, whatever their delay.
    Result<void> post_after(std::chrono::milliseconds delay, std::function<void()> task) override;
    void exit(int exit_code) override;

    // What the program asked.
    std::vector<WindowSpec> windows() const;
    std::vector<std::pair<std::string, std::string>> navigations() const;
    std::vector<EvaluatedScript> scripts() const;
    // A page in the window asks to go somewhere: the shell answers by the window policy, as the
    // backends do (one hand-off per gesture: give each request the gesture it came with), and
    // records the answer.
    policy::Verdict page_navigates(std::string_view label, const policy::Request& request);
    struct Decision {
        std::string label, url;
        policy::Verdict verdict;
    };
    std::vector<Decision> decisions() const;
    // Waits until `count` scripts have arrived or the timeout passed; returns them.
    std::vector<EvaluatedScript> wait_for_scripts(std::size_t count, std::chrono::milliseconds timeout) const;
    std::vector<std::string> reloads() const;
    // The delays of the timers set and not yet run, in setting order.
    std::vector<std::chrono::milliseconds> timers() const;
    // Runs every timer set so far, as if their delays had all passed; returns how many ran.
    std::size_t run_timers();
    std::optional<int> exit_code() const;
    // Waits until a task has been posted or the timeout passed, then runs every task queued, on
    // the calling thread; returns how many ran.
    std::size_t run_posted(std::chrono::milliseconds timeout);

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<WindowSpec> windows_;
    std::vector<std::pair<std::string, std::string>> navigations_;
    std::vector<EvaluatedScript> scripts_;
    std::map<std::string, policy::WindowState, std::less<>> policy_;
    std::vector<Decision> decisions_;
    std::vector<std::string> reloads_;
    std::vector<std::function<void()>> posted_;
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> timers_;
    std::optional<int> exit_code_;
};

}  // namespace shell::testing
