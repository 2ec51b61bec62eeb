#pragma once
// Threads with a stack size of our choosing (std::thread cannot set one).
#include <cstddef>
#include <expected>
#include <functional>

#include "system/error.hpp"

namespace sys {

// Runs the function on a new thread with the given stack size and waits for it to end.
std::expected<void, OsError> run_on_thread(std::size_t stack_size, std::function<void()> body);

}  // namespace sys
