#pragma once
// What tests need to know about processes the host started and let go of.
#include <chrono>
#include <optional>

namespace probe {

// The status a process ended with once the host ended it (SIGKILL; exit code 1 on Windows).
extern const int killed_status;

// Waits up to `timeout` for the process to end; its exit status, or none if it still runs.
std::optional<int> wait_for_exit(long pid, std::chrono::milliseconds timeout);

}  // namespace probe
