#pragma once
// What the contract host does as a user would, through the platform's own window system.
#include <cstdint>
#include <string_view>

namespace contract {

// Asks the host's window titled `title` to close, as its close button does. UI thread only.
bool user_closes(std::string_view title);

// The process's standard input as a native handle (a file descriptor, or a HANDLE), for reading
// without the C library's stream: glibc locks stdin while a read waits, and the shell's
// fflush(nullptr) at the end of the loop would wait for that lock.
std::intptr_t standard_input();

}  // namespace contract
