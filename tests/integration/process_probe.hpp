#pragma once
// What tests need to know about processes the host started and let go of.
#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace probe {

// The status a process ended with once the host ended it (SIGKILL; exit code 1 on Windows).
extern const int killed_status;

// Waits up to `timeout` for the process to end; its exit status, or none if it still runs.
std::optional<int> wait_for_exit(long pid, std::chrono::milliseconds timeout);

#ifndef _WIN32
// Every live process below `pid`, each with its start time (clock ticks since boot), so that a
// pid given to a new process later cannot pass for one of them.
std::map<long, unsigned long long> descendants(long pid);
bool is_running(long pid, unsigned long long start);
// The kernel's name of the process (proc(5): at most 15 bytes); empty once it is gone.
std::string name_of(long pid);
#endif

}  // namespace probe
