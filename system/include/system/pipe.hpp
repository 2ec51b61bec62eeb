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

// One read from whichever of several pipes is ready first: it has bytes, or it has ended.
struct FirstRead {
    std::size_t pipe = 0;                          // index into the pipes given
    std::expected<std::size_t, ReadError> result;  // as read_some: bytes read, 0 at that pipe's end
};

// Waits at most until the deadline for one of the pipes and reads it like read_some; when the
// deadline passes first, the result is a time-out. Pipes listed earlier are read first when
// several are ready.
FirstRead read_first(std::span<const UniqueHandle* const> pipes, std::span<char> buffer, Deadline deadline);

}  // namespace sys
