#include "recording_shell.hpp"

#include <algorithm>

namespace shell::testing {

Result<Window> RecordingShell::create_window(const WindowSpec& settings) {
    if (window_error) return std::unexpected(*window_error);
    std::lock_guard lock(mutex_);
    windows_.push_back(settings);
    policy_[settings.label].built_in_origin = "rovarov://localhost/";
    return Window(*this, settings.label);
}

Result<void> RecordingShell::navigate(std::string_view label, std::string_view url) {
    std::lock_guard lock(mutex_);
    if (std::ranges::none_of(windows_, [&](const auto& w) { return w.label == label; }))
        return std::unexpected(Error{"no such window"});
    navigations_.emplace_back(label, url);
    policy::program_navigated(policy_.find(label)->second, url);
    return {};
}

Result<void> RecordingShell::evaluate_script(std::string_view label, std::string script) {
    std::lock_guard lock(mutex_);
    if (window_closed) return std::unexpected(Error{"the window is gone"});
    scripts_.push_back({std::string(label), std::move(script), std::chrono::system_clock::now()});
    changed_.notify_all();
    return {};
}

policy::Verdict RecordingShell::page_navigates(std::string_view label, const policy::Request& request) {
    std::lock_guard lock(mutex_);
    auto window = policy_.find(label);
    const auto verdict = window == policy_.end() ? policy::Verdict::refuse : policy::admit(window->second, request);
    decisions_.push_back({std::string(label), std::string(request.url), verdict});
    return verdict;
}

std::vector<RecordingShell::Decision> RecordingShell::decisions() const {
    std::lock_guard lock(mutex_);
    return decisions_;
}

Result<void> RecordingShell::reload(std::string_view label) {
    std::lock_guard lock(mutex_);
    reloads_.emplace_back(label);
    return {};
}

Result<void> RecordingShell::post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(task));
    changed_.notify_all();
    return {};
}

Result<void> RecordingShell::post_after(std::chrono::milliseconds delay, std::function<void()> task) {
    std::lock_guard lock(mutex_);
    timers_.emplace_back(delay, std::move(task));
    return {};
}

void RecordingShell::exit(int exit_code) {
    std::lock_guard lock(mutex_);
    exit_code_ = exit_code;
}

std::vector<std::chrono::milliseconds> RecordingShell::timers() const {
    std::lock_guard lock(mutex_);
    std::vector<std::chrono::milliseconds> delays;
    for (const auto& timer : timers_) delays.push_back(timer.first);
    return delays;
}

std::size_t RecordingShell::run_timers() {
    decltype(timers_) due;
    {
        std::lock_guard lock(mutex_);
        due.swap(timers_);
    }
    for (auto& timer : due) timer.second();
    return due.size();
}

std::optional<int> RecordingShell::exit_code() const {
    std::lock_guard lock(mutex_);
    return exit_code_;
}

std::vector<std::string> RecordingShell::reloads() const {
    std::lock_guard lock(mutex_);
    return reloads_;
}

std::size_t RecordingShell::run_posted(std::chrono::milliseconds timeout) {
    std::vector<std::function<void()>> tasks;
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout, [&] { return !posted_.empty(); });
        tasks.swap(posted_);
    }
    for (auto& task : tasks) task();
    return tasks.size();
}

std::vector<WindowSpec> RecordingShell::windows() const {
    std::lock_guard lock(mutex_);
    return windows_;
}

std::vector<std::pair<std::string, std::string>> RecordingShell::navigations() const {
    std::lock_guard lock(mutex_);
    return navigations_;
}

std::vector<EvaluatedScript> RecordingShell::scripts() const {
    std::lock_guard lock(mutex_);
    return scripts_;
}

std::vector<EvaluatedScript> RecordingShell::wait_for_scripts(std::size_t count,
                                                              std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return scripts_.size() >= count; });
    return scripts_;
}

}  // namespace shell::testing
