#pragma once
// Reading from and writing to pipe ends.
#include <chrono>
#include <cstddef>
#include <expected>
#include <span>

#include "system/error.hpp"
#include "system/handle.hpp"

namespace sys {

using Deadline = std::chrono::steady_clock::time_point;

struct ReadError {
    bool timed_out = false;  // the deadline passed before any byte arrived
    OsError os;              // set when !timed_out
};

// Reads what is available, at most buffer.size() bytes; 0 means end of stream.
// Waits at most until the deadline; an interrupted read is retried.
std::expected<std::size_t, ReadError> read_some(const UniqueHandle& pipe, std::span<char> buffer,
                                                Deadline deadline = Deadline::max());

}  // namespace sys
