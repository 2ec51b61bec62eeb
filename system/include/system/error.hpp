#pragma once
// An operating-system error: its code and the system's own message for it.
#include <string>

namespace sys {

struct OsError {
    int code = 0;
    std::string message;  // the system's message for the code, without a trailing line break
};

// "No such file or directory (os error 2)": how every OS error is shown to users and in the log.
std::string describe(const OsError& error);

// The error of the last failed system call on this thread (errno or GetLastError()).
OsError last_os_error();
OsError os_error(int code);

}  // namespace sys
