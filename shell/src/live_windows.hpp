#pragma once
// The labels of the windows that exist, kept by the UI thread and read by any thread: a script
// for a window that is gone fails at once rather than being posted to nobody.
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "address.hpp"
#include "shell/shell.hpp"

namespace shell {

struct LiveWindows {
    void add(std::string label) {
        std::lock_guard lock(mutex);
        labels.insert(std::move(label));
    }
    void remove(std::string_view label) {
        std::lock_guard lock(mutex);
        if (auto it = labels.find(label); it != labels.end()) labels.erase(it);
    }
    Result<void> check(std::string_view label) const {
        std::lock_guard lock(mutex);
        if (!labels.contains(label)) return std::unexpected(no_window(label));
        return {};
    }

    mutable std::mutex mutex;
    std::set<std::string, std::less<>> labels;
};

}  // namespace shell
